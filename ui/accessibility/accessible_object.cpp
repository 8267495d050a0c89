/*
 * Answers a screen reader's MSAA calls for a form's client area or for one part of it. A call that
 * reads or acts on a child first passes through Resolve, which turns the VARIANT into a part index
 * or the object itself, and then asks AccessibleParts for the facts. Disconnect clears parts_, so
 * nothing may use it before Resolve has succeeded; methods without a child argument test it
 * themselves. Output arguments are cleared before the first failure that can follow. Objects
 * handed out carry a reference that the caller releases.
 */
#include "ui/accessibility/accessible_object.h"

#include "ui/accessibility/accessible_parts.h"

#include <string>

namespace {

// mingw's import library exports IID_IAccessible as data, which links as a jump into oleacc rather than the
// identifier; the header's own declaration of the interface carries the right one.
const IID& kIidAccessible = __uuidof(IAccessible);

// The caller frees the string. An empty text still gives an allocated, empty BSTR, so null remains
// the sign of no text or no memory.
HRESULT PutText(const std::wstring& text, BSTR* out) {
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

void PutNumber(LONG value, VARIANT* out) {
    out->vt = VT_I4;
    out->lVal = value;
}

// GetWindowTextLengthW leaves out the terminating zero, hence the 1 added: "Setup" gives 5, a
// buffer of 6, and 5 characters copied. The second resize cuts the buffer to what was really
// copied, which is nothing on failure.
std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

} // namespace

// Born with one reference, which belongs to its creator. `parts` is kept as a bare pointer, so
// Disconnect must be called before the AccessibleParts goes away.
AccessibleObject::AccessibleObject(AccessibleParts& parts, std::optional<std::size_t> self)
    : parts_(&parts), self_(self) {}

HRESULT AccessibleObject::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    // IAccessible derives from IDispatch and that from IUnknown, so one pointer serves all three
    // and the object keeps a single COM identity.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kIidAccessible) {
        *object = static_cast<IAccessible*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG AccessibleObject::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG AccessibleObject::Release() {
    // The count is kept in a local because the members are gone after `delete this`.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT AccessibleObject::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT AccessibleObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT AccessibleObject::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

HRESULT AccessibleObject::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return E_NOTIMPL;
}

// A success without a part means the client area itself; a failure has no part either, so callers
// must test `result` first. Numbers count the parts now shown, from 1: with parts 0, 3 and 5
// shown, child 2 is part 3 and child 4 is refused. CHILDID_SELF on a part's own object gives that
// part.
AccessibleObject::Target AccessibleObject::Resolve(const VARIANT& child) const {
    if (!parts_) return {RPC_E_DISCONNECTED, std::nullopt};
    if (child.vt != VT_I4) return {E_INVALIDARG, std::nullopt};
    if (child.lVal == CHILDID_SELF) return {S_OK, self_};
    if (self_) return {E_INVALIDARG, std::nullopt}; // a part of its own has no children
    const auto part = parts_->PartOfChild(child.lVal);
    return part ? Target{S_OK, part} : Target{E_INVALIDARG, std::nullopt};
}

// The part must be shown: ChildOf gives 0 for a hidden one, which a reader would take for
// CHILDID_SELF. An object comes from ObjectOf with a reference added, and clearing the VARIANT
// releases it.
void AccessibleObject::PutChild(std::size_t part, VARIANT* out) {
    if (parts_->HasOwnObject(part)) {
        out->vt = VT_DISPATCH;
        out->pdispVal = parts_->ObjectOf(part);
    } else {
        PutNumber(parts_->ChildOf(part), out);
    }
}

HRESULT AccessibleObject::get_accParent(IDispatch** parent) {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    if (!parts_) return RPC_E_DISCONNECTED;
    // Client has already added the reference that the caller will release.
    if (self_) {
        *parent = parts_->Client();
        return S_OK;
    }
    // The client area's parent is the window itself, as the system describes it.
    return AccessibleObjectFromWindow(parts_->Window(), static_cast<DWORD>(OBJID_WINDOW), IID_IDispatch,
                                      reinterpret_cast<void**>(parent));
}

HRESULT AccessibleObject::get_accChildCount(long* count) {
    if (!count) return E_POINTER;
    *count = 0;
    if (!parts_) return RPC_E_DISCONNECTED;
    // Counts shown parts only, to agree with the child numbers Resolve accepts. A part's own
    // object reports 0.
    if (!self_) *count = static_cast<long>(parts_->ShownParts().size());
    return S_OK;
}

HRESULT AccessibleObject::get_accChild(VARIANT child, IDispatch** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    const Target target = Resolve(child);
    if (FAILED(target.result)) return target.result;
    // The object itself is not its own child. On a part's object Resolve can give nothing else, so
    // past this line the object is the client area.
    if (!target.part || target.part == self_) return E_INVALIDARG;
    // A simple child: the client area answers for it.
    if (!parts_->HasOwnObject(*target.part)) return S_FALSE;
    *object = parts_->ObjectOf(*target.part);
    return S_OK;
}

HRESULT AccessibleObject::get_accName(VARIANT child, BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    const Target target = Resolve(child);
    if (FAILED(target.result)) return target.result;
    // The client area goes by the window's title.
    if (!target.part) return PutText(WindowText(parts_->Window()), name);
    const AccessiblePart& part = parts_->Part(*target.part);
    return part.Name ? PutText(part.Name(), name) : S_FALSE;
}

HRESULT AccessibleObject::get_accValue(VARIANT child, BSTR* value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    const Target target = Resolve(child);
    if (FAILED(target.result)) return target.result;
    // Part values are optional, and the client area has none; this differs from a part whose value
    // is an empty text.
    if (!target.part || !parts_->Part(*target.part).Value) return DISP_E_MEMBERNOTFOUND;
    return PutText(parts_->Part(*target.part).Value(), value);
}

HRESULT AccessibleObject::get_accDescription(VARIANT child, BSTR* description) {
    if (!description) return E_POINTER;
    *description = nullptr;
    // Resolved although no part has a description, so that a bad child or a form that is gone is
    // still told apart from a missing property. Help, help topic and keyboard shortcut do the
    // same.
    const Target target = Resolve(child);
    return FAILED(target.result) ? target.result : DISP_E_MEMBERNOTFOUND;
}

HRESULT AccessibleObject::get_accRole(VARIANT child, VARIANT* role) {
    if (!role) return E_POINTER;
    VariantInit(role);
    const Target target = Resolve(child);
    if (FAILED(target.result)) return target.result;
    PutNumber(target.part ? parts_->Part(*target.part).Role : ROLE_SYSTEM_CLIENT, role);
    return S_OK;
}

HRESULT AccessibleObject::get_accState(VARIANT child, VARIANT* state) {
    if (!state) return E_POINTER;
    VariantInit(state);
    const Target target = Resolve(child);
    if (FAILED(target.result)) return target.result;
    // Computed at this call from the form's present state, as nothing is cached here.
    PutNumber(target.part ? parts_->State(*target.part) : parts_->ClientState(), state);
    return S_OK;
}

HRESULT AccessibleObject::get_accHelp(VARIANT child, BSTR* help) {
    if (!help) return E_POINTER;
    *help = nullptr;
    const Target target = Resolve(child);
    return FAILED(target.result) ? target.result : DISP_E_MEMBERNOTFOUND;
}

HRESULT AccessibleObject::get_accHelpTopic(BSTR* file, VARIANT child, long* topic) {
    if (!file || !topic) return E_POINTER;
    *file = nullptr;
    *topic = -1;
    const Target target = Resolve(child);
    return FAILED(target.result) ? target.result : DISP_E_MEMBERNOTFOUND;
}

HRESULT AccessibleObject::get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) {
    if (!shortcut) return E_POINTER;
    *shortcut = nullptr;
    const Target target = Resolve(child);
    return FAILED(target.result) ? target.result : DISP_E_MEMBERNOTFOUND;
}

HRESULT AccessibleObject::get_accFocus(VARIANT* focus) {
    if (!focus) return E_POINTER;
    VariantInit(focus);
    if (!parts_) return RPC_E_DISCONNECTED;
    // The parts are asked before the window: the window may hold the Windows focus while one of
    // the parts it draws has the form's focus, and the part is then the better answer.
    const auto part = parts_->FocusedPart();
    if (self_) {
        // A part's object speaks for itself only, even when another part has the focus.
        if (part != self_) return S_FALSE;
        PutNumber(CHILDID_SELF, focus);
    } else if (part) {
        PutChild(*part, focus);
    } else if (GetFocus() == parts_->Window()) {
        PutNumber(CHILDID_SELF, focus);
    } else {
        return S_FALSE;
    }
    return S_OK;
}

HRESULT AccessibleObject::get_accSelection(VARIANT* selection) {
    if (!selection) return E_POINTER;
    VariantInit(selection);
    if (!parts_) return RPC_E_DISCONNECTED;
    // A part has no children that could be selected.
    if (self_) return S_FALSE;
    // The checked radio button is the selection; the form's groups each have one, and one group at most
    // is told here, as a single child.
    for (std::size_t part : parts_->ShownParts()) {
        if (parts_->State(part) & STATE_SYSTEM_CHECKED) {
            PutChild(part, selection);
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT AccessibleObject::get_accDefaultAction(VARIANT child, BSTR* action) {
    if (!action) return E_POINTER;
    *action = nullptr;
    const Target target = Resolve(child);
    if (FAILED(target.result)) return target.result;
    if (!target.part || parts_->Part(*target.part).DefaultAction.empty()) return DISP_E_MEMBERNOTFOUND;
    return PutText(parts_->Part(*target.part).DefaultAction, action);
}

HRESULT AccessibleObject::accSelect(long flags, VARIANT child) {
    const Target target = Resolve(child);
    if (FAILED(target.result)) return target.result;
    // The client area can be neither focused nor chosen through this call.
    if (!target.part) return S_FALSE;
    // Flags that extend, add to or remove from a selection are refused before anything is changed.
    if (flags & ~(SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION)) return E_INVALIDARG;
    // Each call stands before `&& done`, so both requests are tried even when the first fails;
    // S_OK needs both to succeed. With neither flag nothing happens and the answer is S_OK.
    bool done = true;
    if (flags & SELFLAG_TAKEFOCUS) done = parts_->TakeFocus(*target.part) && done;
    if (flags & SELFLAG_TAKESELECTION) done = parts_->Choose(*target.part) && done;
    return done ? S_OK : S_FALSE;
}

HRESULT AccessibleObject::accLocation(long* left, long* top, long* width, long* height, VARIANT child) {
    if (!left || !top || !width || !height) return E_POINTER;
    *left = *top = *width = *height = 0;
    const Target target = Resolve(child);
    if (FAILED(target.result)) return target.result;
    // In screen pixels, as MSAA expects. The interface wants a width and height rather than far
    // edges: left 100 and right 340 give a width of 240.
    RECT box;
    if (target.part) {
        box = parts_->ScreenBox(*target.part);
    } else {
        GetClientRect(parts_->Window(), &box);
        // The RECT is passed as its two corner points, hence the count of 2.
        MapWindowPoints(parts_->Window(), nullptr, reinterpret_cast<POINT*>(&box), 2);
    }
    *left = box.left;
    *top = box.top;
    *width = box.right - box.left;
    *height = box.bottom - box.top;
    return S_OK;
}

HRESULT AccessibleObject::accNavigate(long direction, VARIANT start, VARIANT* end) {
    if (!end) return E_POINTER;
    VariantInit(end);
    const Target target = Resolve(start);
    if (FAILED(target.result)) return target.result;
    if (self_) return S_FALSE; // its siblings are the client area's to tell
    const std::vector<std::size_t> shown = parts_->ShownParts();
    const bool fromSelf = !target.part;
    // First and last child are answered only from the client area, next and previous only from a
    // child; the spatial directions get S_FALSE.
    if (fromSelf && (direction == NAVDIR_FIRSTCHILD || direction == NAVDIR_LASTCHILD)) {
        if (shown.empty()) return S_FALSE;
        PutChild(direction == NAVDIR_FIRSTCHILD ? shown.front() : shown.back(), end);
        return S_OK;
    }
    if (fromSelf || (direction != NAVDIR_NEXT && direction != NAVDIR_PREVIOUS)) return S_FALSE;
    // Shown parts are numbered without gaps, so a neighbour is one number away. Before child 1
    // comes 0 and after the last of three comes 4; PartOfChild refuses both, which ends the walk.
    const LONG child = parts_->ChildOf(*target.part) + (direction == NAVDIR_NEXT ? 1 : -1);
    const auto part = parts_->PartOfChild(child);
    if (!part) return S_FALSE;
    PutChild(*part, end);
    return S_OK;
}

HRESULT AccessibleObject::accHitTest(long x, long y, VARIANT* child) {
    if (!child) return E_POINTER;
    VariantInit(child);
    if (!parts_) return RPC_E_DISCONNECTED;
    // The point arrives in screen pixels, so it is compared with boxes already mapped to the
    // screen.
    const POINT point{x, y};
    if (self_) {
        const RECT box = parts_->ScreenBox(*self_);
        if (!PtInRect(&box, point)) return S_FALSE;
        PutNumber(CHILDID_SELF, child);
        return S_OK;
    }
    // The last part shown there lies on top, as the form's later controls do.
    const std::vector<std::size_t> shown = parts_->ShownParts();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        const RECT box = parts_->ScreenBox(*it);
        // PtInRect leaves out the right and bottom edges: in a box from 100 to 340, x = 339 is a
        // hit and 340 is not, so parts that touch do not both claim a point.
        if (PtInRect(&box, point)) {
            PutChild(*it, child);
            return S_OK;
        }
    }
    // Tried only after the parts, because the client area also contains the points that lie on
    // them.
    RECT client;
    GetClientRect(parts_->Window(), &client);
    MapWindowPoints(parts_->Window(), nullptr, reinterpret_cast<POINT*>(&client), 2);
    if (!PtInRect(&client, point)) return S_FALSE;
    PutNumber(CHILDID_SELF, child);
    return S_OK;
}

HRESULT AccessibleObject::accDoDefaultAction(VARIANT child) {
    const Target target = Resolve(child);
    if (FAILED(target.result)) return target.result;
    if (!target.part || parts_->Part(*target.part).DefaultAction.empty()) return DISP_E_MEMBERNOTFOUND;
    // S_OK means the action was posted to the form, not that it has run. E_FAIL covers a part that
    // is hidden or not in use, and a failed post.
    return parts_->DoDefaultAction(*target.part) ? S_OK : E_FAIL;
}

// Names are the program's to give; a reader cannot set them, nor the values below.
HRESULT AccessibleObject::put_accName(VARIANT, BSTR) {
    return E_NOTIMPL;
}

HRESULT AccessibleObject::put_accValue(VARIANT, BSTR) {
    return E_NOTIMPL;
}
