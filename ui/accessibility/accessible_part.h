// What a screen reader is told of one part of a form: a child of the form's client area in Microsoft
// Active Accessibility (MSAA), which Narrator and NVDA read. Its role and name come from the program; its
// states follow the form's keyboard focus (ui/focus_stop.h) and what the part reports.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

struct AccessiblePart {
    LONG Role = 0; // an MSAA role, ROLE_SYSTEM_*
    std::function<std::wstring()> Name{};
    // None: the part has no value.
    std::function<std::wstring()> Value{};
    // Listed among the form's parts only while shown; none: always.
    std::function<bool()> Shown{};
    // Its box in client pixels.
    std::function<RECT()> Box{};
    // None: the part cannot be checked.
    std::function<bool()> Checked{};
    // The name of its default action (what Enter, Space or a click does); empty for none.
    std::wstring DefaultAction{};
    // The focus stop it stands for, and for a group its item there. A part with a stop is focusable while
    // the stop is in use and unavailable otherwise; its default action is the stop's: a button is pressed,
    // a group's item chosen, a native control given the focus. A part without one is read-only.
    std::optional<std::size_t> Stop{};
    std::size_t Item = 0;
};
