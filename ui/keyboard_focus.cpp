#include "ui/keyboard_focus.h"

#include "ui/controls/native_control.h"
#include "ui/controls/picture.h"
#include "ui/form.h"

namespace {

RECT Union(const RECT& a, const RECT& b) {
    RECT both;
    UnionRect(&both, &a, &b);
    return both;
}

bool Pressed(int key) {
    return (GetKeyState(key) & 0x8000) != 0;
}

// Bit 29 of a key message: Alt was held.
bool AltHeld(LPARAM flags) {
    return (flags & (1L << 29)) != 0;
}

// Bit 30 of a key message: the key was already down, so this is the keyboard's repeat.
bool Repeated(LPARAM flags) {
    return (flags & (1L << 30)) != 0;
}

// The user's setting: keyboard cues shown always, not only once the keyboard is used.
bool CuesAlways() {
    BOOL always = FALSE;
    return SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &always, 0) && always;
}

} // namespace

std::size_t KeyboardFocus::Add(FocusStop stop) {
    stops_.push_back(std::move(stop));
    return stops_.size() - 1;
}

bool KeyboardFocus::InUse(std::size_t index) const {
    const FocusStop& stop = stops_.at(index);
    if (stop.InUse) return stop.InUse();
    if (stop.Native) return IsWindowVisible(stop.Native->Handle()) && IsWindowEnabled(stop.Native->Handle());
    return true;
}

std::optional<std::size_t> KeyboardFocus::Focused() const {
    if (!current_ || !InUse(*current_)) return std::nullopt;
    const FocusStop& stop = stops_[*current_];
    const HWND holder = stop.Native ? stop.Native->Handle() : form_.Handle();
    return GetFocus() == holder ? current_ : std::nullopt;
}

void KeyboardFocus::Focus(std::size_t index) {
    const FocusStop& stop = stops_.at(index);
    current_ = index;
    // A window that receives the focus is announced by the system (a native control) or by the form's
    // WM_SETFOCUS; a move between drawn stops, by us.
    if (stop.Native) {
        SetFocus(stop.Native->Handle());
    } else if (GetFocus() != form_.Handle()) {
        SetFocus(form_.Handle());
    } else if (onFocusMoved) {
        onFocusMoved();
    }
    Refresh();
}

void KeyboardFocus::Clear() {
    current_.reset();
    Refresh();
}

bool KeyboardFocus::KeyDown(UINT message, WPARAM key, LPARAM flags) {
    // With Alt held only Alt+F4 is ours. (Without it a WM_SYSKEYDOWN is a plain key that came while no
    // window had the focus.)
    if (message == WM_SYSKEYDOWN && AltHeld(flags)) return key == VK_F4 && PressCancel();
    switch (key) {
    case VK_ESCAPE:
        return PressCancel();
    case VK_TAB:
        ShowCues();
        return MoveFocus(Pressed(VK_SHIFT));
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
        const auto focused = Focused();
        if (!focused || !stops_[*focused].Choose) return false;
        ShowCues();
        const FocusStop& group = stops_[*focused];
        const std::size_t count = group.Marks.size();
        const bool back = key == VK_LEFT || key == VK_UP;
        group.Choose((group.Chosen() + (back ? count - 1 : 1)) % count);
        return true;
    }
    case VK_RETURN:
    case VK_SPACE: {
        const auto focused = Focused();
        if (!focused || !stops_[*focused].Press) return false;
        ShowCues();
        // A key held down presses once, as a mouse button held down does.
        if (!Repeated(flags)) stops_[*focused].Press();
        return true;
    }
    default:
        return false;
    }
}

bool KeyboardFocus::MoveFocus(bool backwards) {
    const std::size_t count = stops_.size();
    if (count == 0) return false;
    // From no stop, Tab goes to the first and Shift+Tab to the last.
    std::size_t at = current_ ? *current_ : (backwards ? 0 : count - 1);
    for (std::size_t step = 0; step < count; ++step) {
        at = (at + (backwards ? count - 1 : 1)) % count;
        if (!InUse(at)) continue;
        Focus(at);
        if (stops_[at].Native) stops_[at].Native->FocusedByKeyboard();
        return true;
    }
    return true;
}

bool KeyboardFocus::PressCancel() {
    for (std::size_t i = 0; i < stops_.size(); ++i) {
        if (stops_[i].Cancel && stops_[i].Press && InUse(i)) {
            stops_[i].Press();
            return true;
        }
    }
    return false;
}

void KeyboardFocus::NativeFocused(HWND window) {
    current_.reset();
    for (std::size_t i = 0; i < stops_.size(); ++i)
        if (stops_[i].Native && stops_[i].Native->Handle() == window) current_ = i;
    Refresh();
}

void KeyboardFocus::ChoiceChanged() {
    Refresh();
    if (onFocusMoved && Focused() && stops_[*current_].Choose) onFocusMoved();
}

void KeyboardFocus::InitializeCues() {
    cuesHidden_ = !CuesAlways();
    if (cuesHidden_) SendMessageW(form_.Handle(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
}

void KeyboardFocus::UpdateCues(WPARAM change) {
    if (!(HIWORD(change) & UISF_HIDEFOCUS)) return;
    switch (LOWORD(change)) {
    case UIS_SET:
        cuesHidden_ = !CuesAlways();
        break;
    case UIS_CLEAR:
        cuesHidden_ = false;
        break;
    default:
        break;
    }
    Refresh();
}

void KeyboardFocus::ShowCues() {
    if (!cuesHidden_) return;
    cuesHidden_ = false;
    Refresh();
    // The form is a top-level window: the system clears the flag and tells it and its children.
    SendMessageW(form_.Handle(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

std::optional<KeyboardFocus::Mark> KeyboardFocus::MarkNow() const {
    const auto focused = Focused();
    if (!focused || stops_[*focused].Native || stops_[*focused].Marks.empty()) return std::nullopt;
    if (cuesHidden_) return std::nullopt;
    const FocusStop& stop = stops_[*focused];
    const std::size_t item = stop.Chosen ? stop.Chosen() : 0;
    return Mark{stop.FocusPicture, form_.ScaleRect(stop.Marks.at(item))};
}

void KeyboardFocus::Refresh() {
    const auto area = [](const std::optional<Mark>& mark) {
        if (!mark) return RECT{};
        return mark->picture ? Union(mark->box, mark->picture->BoundsRect()) : mark->box;
    };
    const std::optional<Mark> now = MarkNow();
    const RECT before = area(drawn_), after = area(now);
    const bool same = now.has_value() == drawn_.has_value() &&
                      (!now || (now->picture == drawn_->picture && EqualRect(&now->box, &drawn_->box)));
    if (same) return;
    drawn_ = now;
    form_.InvalidateArea(before);
    form_.InvalidateArea(after);
}
