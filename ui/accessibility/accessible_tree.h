// What an accessible object reads of its form's parts, at each call: the form's AccessibleParts answers it.
// The objects see the parts only through this, so that the parts can make and hand out the objects.
#pragma once

#include "ui/accessibility/accessible_part.h"

#include <oleacc.h>
#include <windows.h>

#include <cstddef>
#include <optional>
#include <vector>

class AccessibleTree {
public:
    virtual HWND Window() const = 0;
    virtual const AccessiblePart& Part(std::size_t part) const = 0;
    virtual std::vector<std::size_t> ShownParts() const = 0;
    // The part of a child number, and the child number of a part (0 when not shown).
    virtual std::optional<std::size_t> PartOfChild(LONG child) const = 0;
    virtual LONG ChildOf(std::size_t part) const = 0;
    virtual LONG State(std::size_t part) const = 0;
    virtual LONG ClientState() const = 0;
    virtual std::optional<std::size_t> FocusedPart() const = 0;
    virtual RECT ScreenBox(std::size_t part) const = 0;
    // A part standing for a native control is an object of its own (the one its window answers with);
    // the others are simple children of the client area.
    virtual bool HasOwnObject(std::size_t part) const = 0;
    // A new reference to the part's own object, or to the client area's, for a COM out argument.
    virtual IDispatch* ObjectOf(std::size_t part) = 0;
    virtual IDispatch* Client() = 0;
    // Gives the part's stop the focus and, for a group's item, chooses it; false when it takes none.
    virtual bool TakeFocus(std::size_t part) = 0;
    virtual bool Choose(std::size_t part) = 0;
    // Asks for the part's default action; false when it has none or cannot run now.
    virtual bool DoDefaultAction(std::size_t part) = 0;

protected:
    AccessibleTree() = default;
    AccessibleTree(const AccessibleTree&) = default;
    AccessibleTree& operator=(const AccessibleTree&) = default;
    // Not deleted through this view: the form owns its parts.
    ~AccessibleTree() = default;
};
