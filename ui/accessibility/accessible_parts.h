// A form's parts as a screen reader sees them: the children of its client area, the objects that answer
// WM_GETOBJECT for the form and its native controls, and the events (NotifyWinEvent) that tell a reader
// what changed. Children are numbered from 1 among the parts shown now, in the order the parts were added.
#pragma once

#include "base/win32_owners.h"
#include "ui/accessibility/accessible_part.h"

#include <oleacc.h>
#include <windows.h>

#include <cstddef>
#include <optional>
#include <vector>

// The form posts itself this to run a default action a reader asked for; the form's window class is its own,
// so the first numbers after WM_USER are free.
inline constexpr UINT kRunDefaultActionMessage = WM_USER + 1;

class AccessibleObject;
class KeyboardFocus;
class NativeControl;
class TForm;

class AccessibleParts {
public:
    AccessibleParts(TForm& form, KeyboardFocus& keyboard);
    AccessibleParts(const AccessibleParts&) = delete;
    AccessibleParts& operator=(const AccessibleParts&) = delete;
    // Objects a reader still holds answer as disconnected from here on.
    ~AccessibleParts();

    std::size_t Add(AccessiblePart part);

    // WM_GETOBJECT sent to the form (`native` null) or to one of its native controls: the client area's
    // object, or the native control's own part; 0 leaves the answer to the system.
    LRESULT Answer(WPARAM flags, LPARAM objectId, const NativeControl* native);

    // Events for readers. The focus moved to another drawn part (native controls announce their own).
    void FocusMoved();
    // A group's chosen item changed: its items' states, the new selection.
    void ChoiceChanged(std::size_t stop);
    void ValueChanged(std::size_t part);
    // Parts were shown or hidden.
    void LayoutChanged();
    // A default action asked for by a reader, run from the message loop rather than inside its call.
    void RunDefaultAction(std::size_t part);

    // What the objects read.
    HWND Window() const;
    std::size_t Count() const { return parts_.size(); }
    const AccessiblePart& Part(std::size_t part) const { return parts_.at(part); }
    bool Shown(std::size_t part) const;
    std::vector<std::size_t> ShownParts() const;
    // The part of a child number, and the child number of a part (0 when not shown).
    std::optional<std::size_t> PartOfChild(LONG child) const;
    LONG ChildOf(std::size_t part) const;
    LONG State(std::size_t part) const;
    LONG ClientState() const;
    std::optional<std::size_t> FocusedPart() const;
    RECT ScreenBox(std::size_t part) const;
    // A part standing for a native control is an object of its own (the one its window answers with);
    // the others are simple children of the client area.
    bool HasOwnObject(std::size_t part) const;
    // A new reference to the part's own object, or to the client area's, for a COM out argument.
    IDispatch* ObjectOf(std::size_t part);
    IDispatch* Client();
    // Gives the part's stop the focus and, for a group's item, chooses it; false when it takes none.
    bool TakeFocus(std::size_t part);
    bool Choose(std::size_t part);
    // Asks for the part's default action; false when it has none or cannot run now.
    bool DoDefaultAction(std::size_t part);

private:
    const NativeControl* NativeOf(std::size_t part) const;
    bool InUse(std::size_t part) const;
    bool Focused(std::size_t part) const;
    void Notify(DWORD event, std::size_t part) const;

    TForm& form_;
    KeyboardFocus& keyboard_;
    std::vector<AccessiblePart> parts_;
    // Made at the first question; parts_'s native parts each have theirs, in parts_'s order.
    ComPtr<AccessibleObject> client_;
    std::vector<ComPtr<AccessibleObject>> own_;
};
