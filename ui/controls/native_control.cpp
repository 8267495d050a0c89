/*
 * Creates a child window and ties it to its C++ object. The object's address is stored twice: in
 * the window's user data, and as the reference data of a subclass that offers messages to the form
 * before the control's own procedure sees them. The box is kept in 96-DPI units and scaled when
 * needed.
 */
#include "ui/controls/native_control.h"

#include "ui/form.h"

#include <commctrl.h>

#include <system_error>

namespace {

// Any number: it tells this subclass from others that the same window might get.
constexpr UINT_PTR kSubclassId = 1;

} // namespace

NativeControl::NativeControl(TForm& parent, const NativeArgs& args) : parent_(parent), bounds_(args.Bounds) {
    const RECT box = parent_.ScaleRect(bounds_);
    const DWORD style = args.Style | WS_CHILD | WS_CLIPSIBLINGS | (args.Visible ? WS_VISIBLE : 0);
    handle_ = CreateWindowExW(args.ExStyle, args.ClassName, args.Text, style, box.left, box.top,
                              box.right - box.left, box.bottom - box.top, parent_.Handle(), nullptr,
                              parent_.Application().Instance(), nullptr);
    if (!handle_) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateWindowExW");
    }
    // Standard controls leave GWLP_USERDATA to their owner: the form finds the control through it.
    SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowSubclass(handle_, Subclass, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    parent_.AddNative(this);
}

NativeControl::~NativeControl() {
    // The form forgets the control first, and the subclass goes before the window, so messages
    // sent during DestroyWindow no longer reach an object being destroyed.
    parent_.RemoveNative(this);
    RemoveWindowSubclass(handle_, Subclass, kSubclassId);
    DestroyWindow(handle_);
}

LRESULT CALLBACK NativeControl::Subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                         DWORD_PTR control) {
    auto& self = *reinterpret_cast<NativeControl*>(control);
    LRESULT result = 0;
    if (self.parent_.NativeMessage(self, message, wParam, lParam, result)) return result;
    return DefSubclassProc(window, message, wParam, lParam);
}

bool NativeControl::Visible() const {
    // Reads the window's own style bit; IsWindowVisible would also be false while the form is
    // hidden.
    return (GetWindowLongW(handle_, GWL_STYLE) & WS_VISIBLE) != 0;
}

void NativeControl::SetVisible(bool visible) {
    if (visible == Visible()) return;
    if (visible) Showing();
    // SW_SHOWNA shows the window without activating it.
    ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
}

RECT NativeControl::BoundsRect() const {
    return parent_.ScaleRect(bounds_);
}

void NativeControl::ScaleBounds() {
    // Scaled afresh from bounds_, so rounding doesn't add up over several DPI changes.
    const RECT box = parent_.ScaleRect(bounds_);
    SetWindowPos(handle_, nullptr, box.left, box.top, box.right - box.left, box.bottom - box.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}
