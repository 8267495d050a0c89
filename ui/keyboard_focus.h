// Where a form's keyboard focus rests among its stops (ui/focus_stop.h), what the keys do there, and where
// its mark stands. The mark follows Windows' convention: hidden until the keyboard is used in the form,
// unless the user asked to see keyboard cues always. The form asks the system to show the cues
// (WM_CHANGEUISTATE) and follows what it is told (WM_UPDATEUISTATE), but keeps the state itself: Wine's
// windows keep none (WM_QUERYUISTATE answers 0 whatever they were told).
#pragma once

#include "ui/focus_stop.h"

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class TForm;
class TGraphicControl;

class KeyboardFocus {
public:
    explicit KeyboardFocus(TForm& form) : form_(form) {}

    std::size_t Add(FocusStop stop);
    std::size_t Count() const { return stops_.size(); }
    const FocusStop& Stop(std::size_t index) const { return stops_.at(index); }
    bool InUse(std::size_t index) const;

    // The stop holding the focus: in use, and the system's focus on its native control or, for a drawn
    // stop, on the form.
    std::optional<std::size_t> Focused() const;
    // Gives a stop the focus, as Tab would, without showing the keyboard cues.
    void Focus(std::size_t index);
    // No stop holds the focus.
    void Clear();

    // A key pressed in the form or in one of its native controls (WM_KEYDOWN or WM_SYSKEYDOWN): true when
    // it was the form's to handle.
    bool KeyDown(UINT message, WPARAM key, LPARAM flags);
    // The system's focus came to one of the form's native windows.
    void NativeFocused(HWND window);
    // A group's chosen item changed, by whatever means: its mark moves.
    void ChoiceChanged();

    // The cues as a new window has them: hidden unless the user asked to see them always.
    void InitializeCues();
    // WM_UPDATEUISTATE: the system shows or hides the form's cues.
    void UpdateCues(WPARAM change);

    // Where the mark is drawn (the focused stop's focus picture and dotted rectangle), or null for none.
    struct Mark {
        const TGraphicControl* picture;
        RECT box;
    };
    const Mark* Drawn() const { return drawn_ ? &*drawn_ : nullptr; }
    // Takes the mark to where the focus and the cues now say, repainting where it was and where it goes.
    void Refresh();

    // The focused stop changed, or the chosen item of the focused group.
    std::function<void()> onFocusMoved;

private:
    bool MoveFocus(bool backwards);
    bool PressCancel();
    void ShowCues();
    std::optional<Mark> MarkNow() const;

    TForm& form_;
    std::vector<FocusStop> stops_;
    std::optional<std::size_t> current_;
    std::optional<Mark> drawn_;
    bool cuesHidden_ = false;
};
