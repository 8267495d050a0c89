/*
 * Holds what a form tells of its parts and turns readers' requests into keyboard-focus actions. A
 * part has a fixed index in parts_ and, while shown, a child number that counts only the shown
 * parts, so numbers shift as parts appear or vanish. States are worked out from the form and the
 * keyboard at each question. COM objects are made on first demand and kept until the destructor,
 * while changes go out to readers through Notify.
 */
#include "ui/accessibility/accessible_parts.h"

#include "ui/accessibility/accessible_object.h"
#include "ui/controls/native_control.h"
#include "ui/form.h"
#include "ui/keyboard_focus.h"

namespace {

const IID& kIidAccessible = __uuidof(IAccessible);

} // namespace

AccessibleParts::AccessibleParts(TForm& form, KeyboardFocus& keyboard) : form_(form), keyboard_(keyboard) {}

// Readers may hold references beyond the form's life, so each object is first cut off from this
// one; calls that still reach it then answer that it is disconnected.
AccessibleParts::~AccessibleParts() {
    const auto disconnect = [](ComPtr<AccessibleObject>& object) {
        if (!object) return;
        object->Disconnect();
        // Readers in other processes lose their proxies now rather than calling into a form that is gone.
        CoDisconnectObject(static_cast<IAccessible*>(object.Get()), 0);
    };
    disconnect(client_);
    for (auto& object : own_)
        disconnect(object);
}

// own_ grows in step with parts_, so one index fits both; its slot stays empty until ObjectOf
// fills it.
std::size_t AccessibleParts::Add(AccessiblePart part) {
    parts_.push_back(std::move(part));
    own_.emplace_back();
    return parts_.size() - 1;
}

HWND AccessibleParts::Window() const {
    return form_.Handle();
}

// Null for a part without a stop as well as for one whose stop is no native control.
const NativeControl* AccessibleParts::NativeOf(std::size_t part) const {
    const auto& stop = parts_.at(part).Stop;
    return stop ? keyboard_.Stop(*stop).Native : nullptr;
}

bool AccessibleParts::HasOwnObject(std::size_t part) const {
    return NativeOf(part) != nullptr;
}

IDispatch* AccessibleParts::Client() {
    // The new object's first reference stays with client_; the AddRef below is the caller's.
    if (!client_) *client_.Put() = new AccessibleObject(*this, std::nullopt);
    client_->AddRef();
    return client_.Get();
}

IDispatch* AccessibleParts::ObjectOf(std::size_t part) {
    // One slot per part, so repeated questions get the same object.
    ComPtr<AccessibleObject>& object = own_.at(part);
    if (!object) *object.Put() = new AccessibleObject(*this, part);
    object->AddRef();
    return object.Get();
}

LRESULT AccessibleParts::Answer(WPARAM flags, LPARAM objectId, const NativeControl* native) {
    // Object ids are negative 32-bit numbers that may arrive sign-extended or not in a 64-bit
    // LPARAM. Cutting both sides to 32 bits makes 0xFFFFFFFC match either way.
    if (static_cast<DWORD>(objectId) != static_cast<DWORD>(OBJID_CLIENT)) return 0;
    std::optional<std::size_t> part;
    if (native) {
        for (std::size_t i = 0; i < parts_.size(); ++i)
            if (NativeOf(i) == native) part = i;
        if (!part) return 0; // a native control the form tells nothing of: the system's own object
    }
    // Takes over the reference that ObjectOf or Client added and drops it on return;
    // LresultFromObject keeps what it needs.
    ComPtr<IDispatch> object;
    *object.Put() = part ? ObjectOf(*part) : Client();
    const LRESULT result = LresultFromObject(kIidAccessible, flags, object.Get());
    // A failure comes back as a negative HRESULT, which must not reach the reader as an object.
    return result > 0 ? result : 0;
}

bool AccessibleParts::Shown(std::size_t part) const {
    const AccessiblePart& described = parts_.at(part);
    return !described.Shown || described.Shown();
}

std::vector<std::size_t> AccessibleParts::ShownParts() const {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < parts_.size(); ++i)
        if (Shown(i)) shown.push_back(i);
    return shown;
}

// The inverse of ChildOf. With part 1 of four hidden, parts 0, 2 and 3 are shown: child 2 is part
// 2, ChildOf(3) is 3 and ChildOf(1) is 0.
std::optional<std::size_t> AccessibleParts::PartOfChild(LONG child) const {
    const std::vector<std::size_t> shown = ShownParts();
    if (child < 1 || static_cast<std::size_t>(child) > shown.size()) return std::nullopt;
    return shown[static_cast<std::size_t>(child) - 1];
}

LONG AccessibleParts::ChildOf(std::size_t part) const {
    const std::vector<std::size_t> shown = ShownParts();
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i] == part) return static_cast<LONG>(i + 1);
    return 0;
}

// True only for a part that has a stop; TakeFocus, Choose and RunDefaultAction rely on this when
// they dereference Stop.
bool AccessibleParts::InUse(std::size_t part) const {
    const auto& stop = parts_.at(part).Stop;
    return stop && keyboard_.InUse(*stop);
}

bool AccessibleParts::Focused(std::size_t part) const {
    const AccessiblePart& described = parts_.at(part);
    if (!described.Stop || keyboard_.Focused() != described.Stop) return false;
    const FocusStop& stop = keyboard_.Stop(*described.Stop);
    // The parts of a group share one stop, so only the chosen item counts as focused: when Chosen
    // gives 1, that is the part with Item 1.
    return !stop.Chosen || stop.Chosen() == described.Item;
}

LONG AccessibleParts::State(std::size_t part) const {
    const AccessiblePart& described = parts_.at(part);
    LONG state = 0;
    if (!Shown(part)) state |= STATE_SYSTEM_INVISIBLE;
    if (described.Stop) {
        // Focusable and unavailable exclude each other. A checked radio button with the focus
        // gives focusable, focused and checked together.
        state |= InUse(part) ? STATE_SYSTEM_FOCUSABLE : STATE_SYSTEM_UNAVAILABLE;
        if (Focused(part)) state |= STATE_SYSTEM_FOCUSED;
    } else {
        state |= STATE_SYSTEM_READONLY;
    }
    if (described.Checked && described.Checked()) state |= STATE_SYSTEM_CHECKED;
    return state;
}

LONG AccessibleParts::ClientState() const {
    LONG state = STATE_SYSTEM_FOCUSABLE;
    // The client area claims the focus only when no part does, so readers are not told of two.
    if (GetFocus() == form_.Handle() && !FocusedPart()) state |= STATE_SYSTEM_FOCUSED;
    return state;
}

std::optional<std::size_t> AccessibleParts::FocusedPart() const {
    for (std::size_t i = 0; i < parts_.size(); ++i)
        if (Shown(i) && Focused(i)) return i;
    return std::nullopt;
}

RECT AccessibleParts::ScreenBox(std::size_t part) const {
    const AccessiblePart& described = parts_.at(part);
    // A part without a box gets an empty one at the client area's corner.
    RECT box = described.Box ? described.Box() : RECT{};
    MapWindowPoints(form_.Handle(), nullptr, reinterpret_cast<POINT*>(&box), 2);
    return box;
}

bool AccessibleParts::TakeFocus(std::size_t part) {
    if (!Shown(part) || !InUse(part)) return false;
    const AccessiblePart& described = parts_[part];
    // A radio button takes the focus by being chosen, as the arrow keys do.
    if (keyboard_.Stop(*described.Stop).Choose && !Choose(part)) return false;
    keyboard_.Focus(*described.Stop);
    return true;
}

bool AccessibleParts::Choose(std::size_t part) {
    if (!Shown(part) || !InUse(part)) return false;
    const AccessiblePart& described = parts_[part];
    const FocusStop& stop = keyboard_.Stop(*described.Stop);
    if (!stop.Choose) return false;
    // Choosing the item already chosen succeeds without calling the form again.
    if (stop.Chosen() != described.Item) stop.Choose(described.Item);
    return true;
}

bool AccessibleParts::DoDefaultAction(std::size_t part) {
    if (parts_.at(part).DefaultAction.empty() || !Shown(part) || !InUse(part)) return false;
    // A reader's call returns at once, as for the system's buttons: the action may open a dialog or end
    // the program, and the call would wait for that.
    return PostMessageW(form_.Handle(), kRunDefaultActionMessage, part, 0) != FALSE;
}

void AccessibleParts::RunDefaultAction(std::size_t part) {
    // Checked again because the part may have been hidden or gone out of use while the message
    // waited. The range test comes first, as Shown throws on a bad index.
    if (part >= parts_.size() || !Shown(part) || !InUse(part)) return;
    const AccessiblePart& described = parts_[part];
    const FocusStop& stop = keyboard_.Stop(*described.Stop);
    // The order matters: a native control only gets the focus, a group's item is chosen, and Press
    // is left for the rest.
    if (stop.Native) {
        keyboard_.Focus(*described.Stop);
    } else if (stop.Choose) {
        Choose(part);
    } else if (stop.Press) {
        stop.Press();
    }
}

void AccessibleParts::Notify(DWORD event, std::size_t part) const {
    // A native control is announced on its own window as the object itself, other parts as a
    // numbered child of the form. A hidden part has number 0 and is passed over, since 0 would
    // name the whole client area.
    if (const NativeControl* native = NativeOf(part)) {
        NotifyWinEvent(event, native->Handle(), OBJID_CLIENT, CHILDID_SELF);
        return;
    }
    if (const LONG child = ChildOf(part)) NotifyWinEvent(event, form_.Handle(), OBJID_CLIENT, child);
}

void AccessibleParts::FocusMoved() {
    const auto part = FocusedPart();
    // Windows announces the focus itself when a control's own window receives it.
    if (part && !HasOwnObject(*part)) Notify(EVENT_OBJECT_FOCUS, *part);
}

// Call this once the new choice is in place, as the states are read here. Each part of the stop is
// announced, because the item that lost its check changed too; only the checked one is also
// announced as selected.
void AccessibleParts::ChoiceChanged(std::size_t stop) {
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        if (parts_[i].Stop != stop) continue;
        Notify(EVENT_OBJECT_STATECHANGE, i);
        if (State(i) & STATE_SYSTEM_CHECKED) Notify(EVENT_OBJECT_SELECTION, i);
    }
}

void AccessibleParts::ValueChanged(std::size_t part) {
    Notify(EVENT_OBJECT_VALUECHANGE, part);
}

// Child numbers shift when parts are shown or hidden, so readers are told to read the children
// anew.
void AccessibleParts::LayoutChanged() {
    NotifyWinEvent(EVENT_OBJECT_REORDER, form_.Handle(), OBJID_CLIENT, CHILDID_SELF);
}
