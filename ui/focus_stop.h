// A place of a form where the keyboard's focus rests. The form's stops are visited in the order they were
// added: Tab goes to the next one in use, Shift+Tab to the previous one, both wrapping around.
#pragma once

#include "ui/controls/control_types.h"

#include <cstddef>
#include <functional>
#include <vector>

class NativeControl;
class TImage;

struct FocusStop {
    // A native control takes the system's focus itself and shows it its own way (an edit box's caret).
    NativeControl* Native = nullptr;

    // A drawn stop keeps the system's focus on the form, which marks the stop: the focus picture (a
    // button's hover picture) drawn in its box, and a dotted rectangle around the chosen mark box (96-DPI
    // pixels): one box for a button, one for each item of a group.
    const TImage* FocusPicture = nullptr;
    std::vector<ControlBounds> Marks{};

    // A group (radio buttons): the arrow keys choose the previous or next item, wrapping around, and the
    // mark stands on the chosen one.
    std::function<std::size_t()> Chosen{};
    std::function<void(std::size_t item)> Choose{};

    // A button: Enter or Space on it press it.
    std::function<void()> Press{};

    // Whether it takes the focus now; none: a native stop while its window is visible and enabled, a
    // drawn one always. A stop that goes out of use while it has the focus shows no mark, and Tab goes on
    // from it.
    std::function<bool()> InUse{};

    // Escape and Alt+F4 press it, wherever the focus is: the button that closes the form.
    bool Cancel = false;
};
