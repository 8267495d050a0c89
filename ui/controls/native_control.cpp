#include "ui/controls/native_control.h"

#include "ui/form.h"

#include <system_error>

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
    parent_.AddNative(this);
}

NativeControl::~NativeControl() {
    parent_.RemoveNative(this);
    DestroyWindow(handle_);
}

bool NativeControl::Visible() const {
    return (GetWindowLongW(handle_, GWL_STYLE) & WS_VISIBLE) != 0;
}

void NativeControl::SetVisible(bool visible) {
    if (visible == Visible()) return;
    if (visible) Showing();
    ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
}

void NativeControl::ScaleBounds() {
    const RECT box = parent_.ScaleRect(bounds_);
    SetWindowPos(handle_, nullptr, box.left, box.top, box.right - box.left, box.bottom - box.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}
