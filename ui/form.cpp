/*
 * Runs a borderless window whose pictures and labels are not windows but objects drawn into one
 * off-screen bitmap. InvalidateArea notes what is out of date and asks for a paint; Paint
 * recomposes the noted areas and copies the result to the screen. WindowProc finds the form
 * through the window's user data, and HandleMessage sends mouse input to the topmost drawn control
 * or the one holding the capture, and keys and focus changes to the keyboard and accessibility
 * helpers. Layout stays in 96-DPI units and is scaled afresh from them whenever the DPI changes.
 */
#include "ui/form.h"

#include "ui/accessibility/accessible_parts.h"
#include "ui/controls/graphic_control.h"
#include "ui/controls/native_control.h"
#include "ui/dib_section.h"
#include "ui/dpi.h"
#include "ui/focus_mark.h"

#include <windowsx.h>

#include <algorithm>
#include <system_error>

namespace {

constexpr wchar_t kWindowClass[] = L"ValderaForm";

void RegisterFormClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    // The class is shared by all forms of the program: the first form registers it, later ones
    // find it here.
    if (GetClassInfoExW(instance, kWindowClass, &windowClass)) return;
    windowClass.cbSize = sizeof windowClass;
    // Double clicks are told apart so that the second press of one never counts as a click.
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&windowClass)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "RegisterClassExW");
    }
}

// The first position: centred on the primary display's full size, never left of or above the virtual
// desktop.
POINT CentredPosition(int width, int height) {
    // An 800-pixel form on a 1920-pixel screen starts at 560. One of 2000 pixels would start at
    // -40 and is moved to the virtual desktop's left edge, unless another monitor on the left
    // makes that edge lie further out.
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    return {std::max(left, GetSystemMetrics(SM_XVIRTUALSCREEN)),
            std::max(top, GetSystemMetrics(SM_YVIRTUALSCREEN))};
}

POINT MessagePoint(LPARAM lParam) {
    // The coordinates are signed: with the mouse captured, a point 5 pixels left of the form
    // arrives as -5, which LOWORD would read as 65531.
    return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

// Handlers get the point relative to their control's corner. While the control holds the mouse,
// the point may be negative or beyond the box.
MouseEventArgs EventArgs(TMouseButton button, POINT point, const TGraphicControl& control) {
    const RECT& box = control.BoundsRect();
    return {button, point.x - box.left, point.y - box.top};
}

// Overlapping dirty areas are merged, so a label changed a thousand times between paints stays one area.
void AddDirty(std::vector<RECT>& dirty, RECT area) {
    for (auto it = dirty.begin(); it != dirty.end();) {
        RECT overlap;
        // {0, 0, 50, 20} in the list and a new {40, 10, 90, 30} become {0, 0, 90, 30}. The old
        // entry is erased and the grown area is compared with the entries that follow.
        if (IntersectRect(&overlap, &*it, &area) || EqualRect(&*it, &area)) {
            UnionRect(&area, &*it, &area);
            it = dirty.erase(it);
        } else {
            ++it;
        }
    }
    dirty.push_back(area);
}

} // namespace

TForm::TForm(TApplication& application, const FormArgs& args)
    : application_(application), args_(args),
      accessible_(std::make_unique<AccessibleParts>(*this, keyboard_)) {
    keyboard_.onFocusMoved = [this] { accessible_->FocusMoved(); };
    RegisterFormClass(application_.Instance(), WindowProc);

    // The size must be known before the window exists, so the DPI is that of the primary monitor,
    // where CentredPosition puts the form.
    dpi_ = MonitorDpi(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
    clientWidth_ = Scale(args_.ClientWidth);
    clientHeight_ = Scale(args_.ClientHeight);
    const POINT position = CentredPosition(clientWidth_, clientHeight_);

    // The main form owns the taskbar button itself: unowned, and marked as an application window.
    const bool ownButton = application_.MainFormOnTaskBar && application_.MainForm() == nullptr;
    const DWORD exStyle = ownButton ? WS_EX_APPWINDOW : 0;
    // Any other form is owned by the application's window; an owned window gets no taskbar button
    // of its own.
    HWND owner = ownButton ? nullptr : application_.Handle();
    // Borderless: the client area is the whole window.
    handle_ = CreateWindowExW(exStyle, kWindowClass, args_.Caption.c_str(), WS_POPUP | WS_CLIPCHILDREN,
                              position.x, position.y, clientWidth_, clientHeight_, owner, nullptr,
                              application_.Instance(), this);
    if (!handle_) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "CreateWindowExW (form)");
    }
    if (args_.IconId != 0) {
        // LR_SHARED leaves the icons to the system, so the form never destroys them.
        auto icon = [&](int metricX, int metricY) {
            return reinterpret_cast<LPARAM>(
                LoadImageW(application_.Instance(), MAKEINTRESOURCEW(args_.IconId), IMAGE_ICON,
                           GetSystemMetrics(metricX), GetSystemMetrics(metricY), LR_SHARED));
        };
        SendMessageW(handle_, WM_SETICON, ICON_BIG, icon(SM_CXICON, SM_CYICON));
        SendMessageW(handle_, WM_SETICON, ICON_SMALL, icon(SM_CXSMICON, SM_CYSMICON));
    }
    keyboard_.InitializeCues();
    // Comes after the window's creation because it also invalidates the client area, which needs
    // the handle.
    ResizeComposition();
}

TForm::~TForm() {
    if (handle_) {
        // The messages of the window's destruction find no form to report to.
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
    }
    // A bitmap cannot be deleted while a DC has it selected, so the DC gets its first bitmap back
    // before the members are destroyed.
    if (originalBitmap_) SelectObject(compositionDc_.Get(), originalBitmap_);
}

// The constructor does not raise onCreate; this separate call does, when the form is already
// complete.
void TForm::AfterConstruction() {
    if (onCreate) onCreate(*this);
}

int TForm::Scale(int value) const {
    return ScaleForDpi(value, dpi_);
}

// At 120 DPI a box at 5 with width 5 spans 6 to 13, and a neighbour at 10 starts at 13. Scaling
// the width by itself would give 6 + 6 = 12 and leave a gap of one pixel.
RECT TForm::ScaleRect(const ControlBounds& bounds) const {
    // Edges are scaled, not sizes, so boxes that touch at 96 DPI still touch.
    return {Scale(bounds.Left), Scale(bounds.Top), Scale(bounds.Left + bounds.Width),
            Scale(bounds.Top + bounds.Height)};
}

// The order of adding is the stacking order: Compose draws the list forwards and ControlAt
// searches it backwards. The form keeps only the pointer and does not own the control, which has
// to be taken out with RemoveGraphic before it goes away.
void TForm::AddGraphic(TGraphicControl* control) {
    graphics_.push_back(control);
    if (control->Visible()) InvalidateArea(control->BoundsRect());
}

void TForm::RemoveGraphic(TGraphicControl* control) {
    std::erase(graphics_, control);
    // The mouse handlers follow these two pointers, so neither may outlive the control. No
    // onMouseLeave is raised for a control removed under the pointer.
    if (captureControl_ == control) captureControl_ = nullptr;
    if (hotControl_ == control) hotControl_ = nullptr;
    if (control->Visible()) InvalidateArea(control->BoundsRect());
}

void TForm::AddNative(NativeControl* control) {
    // A later native child lies above the earlier ones.
    if (!natives_.empty()) {
        SetWindowPos(control->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    natives_.push_back(control);
}

void TForm::RemoveNative(NativeControl* control) {
    std::erase(natives_, control);
    // Otherwise the next activation would try to give the focus to a window that is gone.
    if (savedFocus_ == control->Handle()) savedFocus_ = nullptr;
}

void TForm::SetActiveControl(std::nullptr_t) {
    // Forgetting the saved control makes a later activation put the focus on the form itself.
    // SetFocus is called only while the form is active, since it would otherwise activate the
    // form.
    savedFocus_ = nullptr;
    if (GetActiveWindow() == handle_) SetFocus(handle_);
    keyboard_.Clear();
}

std::size_t TForm::AddFocusStop(FocusStop stop) {
    return keyboard_.Add(std::move(stop));
}

std::size_t TForm::AddAccessiblePart(AccessiblePart part) {
    return accessible_->Add(std::move(part));
}

void TForm::ChoiceChanged(std::size_t stop) {
    keyboard_.ChoiceChanged();
    accessible_->ChoiceChanged(stop);
}

void TForm::AccessibleValueChanged(std::size_t part) {
    accessible_->ValueChanged(part);
}

void TForm::AccessibleLayoutChanged() {
    accessible_->LayoutChanged();
}

void TForm::Show() {
    ShowWindow(handle_, SW_SHOWNORMAL);
    SetForegroundWindow(handle_);
    // Paints at once instead of waiting until the message queue is empty.
    UpdateWindow(handle_);
}

// ---- painting ----

void TForm::ResizeComposition() {
    void* bits = nullptr;
    BitmapHandle bitmap = CreateTopDownDib(clientWidth_, clientHeight_, bits);
    // The new bitmap is selected before composition_ lets go of the old one, which could not be
    // deleted while still selected. The first bitmap replaced is the DC's own, kept for the
    // destructor.
    HGDIOBJ previous = SelectObject(compositionDc_.Get(), bitmap.Get());
    if (!originalBitmap_) originalBitmap_ = previous;
    composition_ = std::move(bitmap);
    // Areas noted for the old size mean nothing in the new bitmap; the whole client area takes
    // their place.
    dirty_.clear();
    InvalidateArea({0, 0, clientWidth_, clientHeight_});
}

// Two records are kept: dirty_ says where the composition is out of date, the system's update
// region where the screen is. When another window merely uncovers the form, dirty_ can be empty
// and Paint only copies. Parts outside the client area are dropped.
void TForm::InvalidateArea(const RECT& area) {
    RECT clipped;
    const RECT client{0, 0, clientWidth_, clientHeight_};
    if (!IntersectRect(&clipped, &area, &client)) return;
    AddDirty(dirty_, clipped);
    if (handle_) InvalidateRect(handle_, &clipped, FALSE);
}

void TForm::Compose(const RECT& area) {
    HDC dc = compositionDc_.Get();
    // Each area starts from the plain background, so composing the same pixels twice gives the
    // same result; blending onto the previous picture would darken or thicken translucent edges.
    FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
    const PaintContext context{dc, scratchDc_.Get(), area};
    for (const TGraphicControl* control : graphics_) {
        RECT overlap;
        if (control->Visible() && IntersectRect(&overlap, &control->BoundsRect(), &area))
            control->Paint(context);
    }
    // The focus mark lies above every picture and label: the stop's focus picture, then the rectangle.
    if (const KeyboardFocus::Mark* mark = keyboard_.Drawn()) {
        RECT overlap;
        if (mark->picture && IntersectRect(&overlap, &mark->picture->BoundsRect(), &area))
            mark->picture->Paint(context);
        DrawFocusMark(dc, mark->box, area, dpi_);
    }
}

void TForm::ComposeDirty() {
    // The mark may have come or gone with a change elsewhere (a stop going out of use with a new look).
    keyboard_.Refresh();
    for (const RECT& area : dirty_)
        Compose(area);
    dirty_.clear();
    GdiFlush();
}

void TForm::Paint() {
    // Done before BeginPaint, which fixes the rectangle to copy: an area invalidated during
    // composing is still part of it.
    ComposeDirty();
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(handle_, &paint);
    const RECT& area = paint.rcPaint;
    BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, compositionDc_.Get(),
           area.left, area.top, SRCCOPY);
    EndPaint(handle_, &paint);
}

// ---- mouse ----

TGraphicControl* TForm::ControlAt(POINT point) const {
    // Backwards, because the control added last is drawn on top and should be the first to get the
    // mouse.
    for (auto it = graphics_.rbegin(); it != graphics_.rend(); ++it) {
        if ((*it)->Visible() && PtInRect(&(*it)->BoundsRect(), point)) return *it;
    }
    return nullptr;
}

// A null point means that the pointer has left the form. hotControl_ is set before any handler
// runs, so a handler that leads back here sees the new state. It is compared again before
// onMouseEnter, because the leave handler may have removed the control or changed which one is
// hot.
void TForm::UpdateHotControl(const POINT* point) {
    TGraphicControl* now = point ? ControlAt(*point) : nullptr;
    if (now == hotControl_) return;
    TGraphicControl* before = hotControl_;
    hotControl_ = now;
    if (before && before->onMouseLeave) before->onMouseLeave(*before);
    if (now && hotControl_ == now && now->onMouseEnter) now->onMouseEnter(*now);
}

void TForm::MouseDown(TMouseButton button, POINT point, bool doubleClick) {
    UpdateHotControl(&point);
    // While the left button is held, events of the other buttons go to the capturing control too,
    // even outside its box.
    TGraphicControl* target = captureControl_ ? captureControl_ : ControlAt(point);
    if (!target) return;
    if (button == TMouseButton::mbLeft) {
        // The left button holds the mouse for its control until it is released.
        captureControl_ = target;
        clickPending_ = !doubleClick;
        SetCapture(handle_);
    }
    if (target->onMouseDown) target->onMouseDown(*target, EventArgs(button, point, *target));
}

void TForm::MouseUp(TMouseButton button, POINT point) {
    UpdateHotControl(&point);
    TGraphicControl* target = captureControl_ ? captureControl_ : ControlAt(point);
    bool click = false;
    if (button == TMouseButton::mbLeft) {
        // A click needs a press and a release in the same control: dragging off its box and
        // letting go raises onMouseUp but no onClick.
        click = clickPending_ && target && PtInRect(&target->BoundsRect(), point);
        clickPending_ = false;
        // The click is already decided and the target held in a local, because ReleaseCapture
        // sends WM_CAPTURECHANGED straight away, and that clears the same members.
        captureControl_ = nullptr;
        if (GetCapture() == handle_) ReleaseCapture();
    }
    if (!target) return;
    if (click && target->onClick) target->onClick(*target);
    if (target->onMouseUp) target->onMouseUp(*target, EventArgs(button, point, *target));
    UpdateHotControl(&point);
}

void TForm::MouseMove(POINT point) {
    // The system reports the pointer's leaving once per request. WM_MOUSELEAVE resets the flag and
    // the next move asks again, as it also does after a failed request.
    if (!trackingLeave_) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, handle_, 0};
        trackingLeave_ = TrackMouseEvent(&track) != FALSE;
    }
    UpdateHotControl(&point);
    TGraphicControl* target = captureControl_ ? captureControl_ : ControlAt(point);
    if (target && target->onMouseMove)
        target->onMouseMove(*target, EventArgs(TMouseButton::mbLeft, point, *target));
    // A handler may have shown or hidden a control under the pointer.
    UpdateHotControl(&point);
}

bool TForm::SetCursorShape() {
    POINT point;
    GetCursorPos(&point);
    ScreenToClient(handle_, &point);
    // The capturing control keeps its cursor even when the pointer is dragged off it.
    const TGraphicControl* control = captureControl_ ? captureControl_ : ControlAt(point);
    const bool hand = control && control->Cursor() == TCursor::crHandPoint;
    SetCursor(LoadCursorW(nullptr, hand ? IDC_HAND : IDC_ARROW));
    return true;
}

// ---- focus and DPI ----

void TForm::Activated(bool active) {
    if (!active) {
        HWND focus = GetFocus();
        // Only a child of this form is remembered; null stands for the form itself, where the
        // focus then returns.
        savedFocus_ = focus && IsChild(handle_, focus) ? focus : nullptr;
        return;
    }
    if (!activatedOnce_) {
        activatedOnce_ = true;
        // As the toolkit does on first showing: the first control that takes the focus gets it.
        HWND first = nullptr;
        for (const NativeControl* control : natives_) {
            // Reads the child's own visible bit, which does not depend on whether the form is
            // already on the screen.
            const LONG style = GetWindowLongW(control->Handle(), GWL_STYLE);
            if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && IsWindowEnabled(control->Handle())) {
                first = control->Handle();
                break;
            }
        }
        SetFocus(first ? first : handle_);
        if (first) savedFocus_ = first;
        if (onActivate) onActivate(*this);
        return;
    }
    // The remembered control may have been hidden in the meantime; the form then takes the focus.
    SetFocus(savedFocus_ && IsWindowVisible(savedFocus_) ? savedFocus_ : handle_);
}

void TForm::ChangeDpi(UINT dpi, const RECT& suggested) {
    dpi_ = dpi;
    // Computed from the 96-DPI size each time, so rounding never adds up: 401 becomes 602 at 144
    // DPI and 401 again at 96.
    clientWidth_ = Scale(args_.ClientWidth);
    clientHeight_ = Scale(args_.ClientHeight);
    for (TGraphicControl* control : graphics_) {
        // The box is scaled first because DpiChanged may build from it, as TImage does with its
        // bitmap.
        control->ScaleBounds();
        control->DpiChanged(dpi);
    }
    for (NativeControl* control : natives_) {
        control->ScaleBounds();
        control->DpiChanged(dpi);
    }
    ResizeComposition();
    // Only the position of the suggested rectangle is used; the size is the form's own, matching
    // the composition just made.
    SetWindowPos(handle_, nullptr, suggested.left, suggested.top, clientWidth_, clientHeight_,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- keyboard and screen readers ----

bool TForm::NativeMessage(NativeControl& control, UINT message, WPARAM wParam, LPARAM lParam,
                          LRESULT& result) {
    // Returning true means that the message was dealt with here and `result` is its answer; false
    // leaves it to the control.
    result = 0;
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        // The keys that leave the control or close the form; the control keeps the others (the arrows
        // move an edit box's caret, Enter and Space are its own).
        const bool leaves = wParam == VK_TAB || wParam == VK_ESCAPE;
        const bool closes = message == WM_SYSKEYDOWN && wParam == VK_F4;
        return (leaves || closes) && keyboard_.KeyDown(message, wParam, lParam);
    }
    case WM_CHAR:
        // The characters of Tab and Escape, at which an edit box would beep.
        return wParam == L'\t' || wParam == 0x1B;
    case WM_SETFOCUS:
        // The keyboard helper is only told of it; the control still handles the message and can
        // show its caret.
        keyboard_.NativeFocused(control.Handle());
        return false;
    case WM_GETOBJECT:
        result = accessible_->Answer(wParam, lParam, &control);
        return result != 0;
    default:
        return false;
    }
}

// ---- messages ----

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // CreateWindowExW has not returned yet, so the handle is stored here for the messages sent
    // during creation. Messages that arrive before this one find no form and get the default
    // handling.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* form = static_cast<TForm*>(create->lpCreateParams);
        form->handle_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form) return DefWindowProcW(window, message, wParam, lParam);
    return form->HandleMessage(message, wParam, lParam);
}

// Cases that return have finished with the message; those that break go on to DefWindowProcW.
LRESULT TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1; // the composition covers every pixel
    case WM_PAINT:
        Paint();
        return 0;
    case WM_PRINTCLIENT:
        // The caller supplies the DC, so the whole client area is copied without BeginPaint.
        ComposeDirty();
        BitBlt(reinterpret_cast<HDC>(wParam), 0, 0, clientWidth_, clientHeight_, compositionDc_.Get(), 0, 0,
               SRCCOPY);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // A double click arrives in place of the second press, so it is handled as a press that
        // cannot become a click.
        MouseDown(TMouseButton::mbLeft, MessagePoint(lParam), message == WM_LBUTTONDBLCLK);
        return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        MouseDown(TMouseButton::mbRight, MessagePoint(lParam), false);
        return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        MouseDown(TMouseButton::mbMiddle, MessagePoint(lParam), false);
        return 0;
    case WM_LBUTTONUP:
        MouseUp(TMouseButton::mbLeft, MessagePoint(lParam));
        return 0;
    case WM_RBUTTONUP:
        MouseUp(TMouseButton::mbRight, MessagePoint(lParam));
        return 0;
    case WM_MBUTTONUP:
        MouseUp(TMouseButton::mbMiddle, MessagePoint(lParam));
        return 0;
    case WM_MOUSEMOVE:
        MouseMove(MessagePoint(lParam));
        return 0;
    case WM_MOUSELEAVE:
        trackingLeave_ = false;
        if (!captureControl_) UpdateHotControl(nullptr);
        return 0;
    case WM_CAPTURECHANGED:
        // Someone else took the mouse (a window drag, a dialog): no release will reach the control.
        if (reinterpret_cast<HWND>(lParam) != handle_) {
            captureControl_ = nullptr;
            clickPending_ = false;
        }
        return 0;
    case WM_SETCURSOR:
        // Over a native child the default handling goes on, so an edit box keeps its own cursor.
        if (reinterpret_cast<HWND>(wParam) == handle_ && LOWORD(lParam) == HTCLIENT) return SetCursorShape();
        break;
    case WM_COMMAND:
        if (lParam != 0) {
            // Each native child's user data is read as its NativeControl pointer; a child without
            // one gets the default handling. A zero lParam means a menu or an accelerator.
            if (auto* control = reinterpret_cast<NativeControl*>(
                    GetWindowLongPtrW(reinterpret_cast<HWND>(lParam), GWLP_USERDATA))) {
                control->Notified(HIWORD(wParam));
                return 0;
            }
        }
        break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        if (auto* control = reinterpret_cast<NativeControl*>(
                GetWindowLongPtrW(reinterpret_cast<HWND>(lParam), GWLP_USERDATA))) {
            if (HBRUSH brush = control->Colors(reinterpret_cast<HDC>(wParam)))
                return reinterpret_cast<LRESULT>(brush);
        }
        break;
    case WM_ACTIVATE:
        Activated(LOWORD(wParam) != WA_INACTIVE);
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (keyboard_.KeyDown(message, wParam, lParam)) return 0;
        break;
    case WM_SETFOCUS:
        keyboard_.Refresh();
        accessible_->FocusMoved();
        return 0;
    case WM_KILLFOCUS:
        keyboard_.Refresh();
        return 0;
    case WM_UPDATEUISTATE:
        keyboard_.UpdateCues(wParam);
        break; // the system passes it on to the children
    case WM_GETOBJECT:
        if (const LRESULT answer = accessible_->Answer(wParam, lParam, nullptr)) return answer;
        break;
    case kRunDefaultActionMessage:
        accessible_->RunDefaultAction(wParam);
        return 0;
    case WM_CLOSE:
        // A close request from outside ends the program through its normal shutdown.
        if (application_.MainForm() == this) {
            application_.Terminate();
            return 0;
        }
        // Other forms are only hidden, so they keep their state and can be shown again.
        ShowWindow(handle_, SW_HIDE);
        return 0;
    case WM_SYSCOLORCHANGE:
        // The window colour is part of the composition.
        InvalidateArea({0, 0, clientWidth_, clientHeight_});
        break;
    case WM_DPICHANGED:
        ChangeDpi(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    default:
        break;
    }
    return DefWindowProcW(handle_, message, wParam, lParam);
}
