#include "ui/application.h"

#include "ui/dpi.h"

#include <ole2.h>

#include <system_error>

namespace {

constexpr wchar_t kWindowClass[] = L"ValderaApplication";

} // namespace

TApplication::TApplication(HINSTANCE instance) : instance_(instance) {
    oleInitialized_ = SUCCEEDED(OleInitialize(nullptr));
    // Before the first window: awareness cannot change once the process has windows.
    EnablePerMonitorDpiAwareness();

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance_;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);
    // Never shown, and a tool window besides, so the shell gives it no taskbar button.
    handle_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              instance_, this);
    if (!handle_) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "CreateWindowExW (application window)");
    }
}

TApplication::~TApplication() {
    // Forms go first, in reverse creation order, while COM and OLE are still there.
    while (!forms_.empty())
        forms_.pop_back();
    if (handle_) DestroyWindow(handle_);
    com_.reset();
    if (oleInitialized_) OleUninitialize();
}

void TApplication::Initialize() {
    if (!com_ || FAILED(com_->Result())) com_.emplace();
}

void TApplication::AddForm(ApplicationForm* form) {
    forms_.emplace_back(form);
    if (!mainForm_) mainForm_ = form;
}

void TApplication::Run() {
    if (mainForm_ && ShowMainForm) mainForm_->Show();
    while (!terminated_) {
        if (!ProcessMessage()) {
            if (terminated_) break;
            if (onIdle) onIdle();
            WaitMessage();
        }
    }
}

void TApplication::ProcessMessages() {
    // Called from busy loops (every report of an extraction, a transfer's blocks when due): input, posted
    // and sent messages are handled each time, but the window is repainted at most once per frame, since a
    // repaint for every block of a fast transfer costs more than the transfer. A repaint held back here
    // comes with a later call or the main loop.
    const ULONGLONG now = GetTickCount64();
    lastDispatch_ = now;
    UINT filter = PM_QS_INPUT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE;
    if (now - lastNestedPaint_ >= kNestedPaintIntervalMs) {
        filter = 0; // everything, painting included
        lastNestedPaint_ = now;
    }
    while (ProcessMessage(filter)) {
    }
}

void TApplication::ProcessMessagesWhenDue() {
    if (GetTickCount64() - lastDispatch_ >= kServeIntervalMs) ProcessMessages();
}

void TApplication::ProcessMessagesUntil(HANDLE event) {
    while (!terminated_ &&
           MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        while (ProcessMessage()) {
        }
    }
}

void TApplication::Terminate() {
    PostQuitMessage(0);
}

bool TApplication::ProcessMessage(UINT filter) {
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | filter)) return false;
    if (message.message == WM_QUIT) {
        terminated_ = true;
        return false;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
}

LRESULT CALLBACK TApplication::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* application = reinterpret_cast<TApplication*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (application && message == WM_NULL) {
        if (application->onWake) application->onWake();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
