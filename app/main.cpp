// The program entry: OLE and COM first, then the one window, then the message loop. The command line is
// not read.
#include "app/main_window.h"
#include "core/thread/thread.h"
#include "ui/application.h"

#include <windows.h>

#include <commctrl.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    TApplication application(instance);
    application.Initialize();
    TThread::SetMainThread();
    // Steps handed over by other threads run on this thread: when the wake-up reaches the
    // application window (also inside nested message processing) and whenever the loop goes idle.
    TThread::SetWakeMainThread([window = application.Handle()] { PostMessageW(window, WM_NULL, 0, 0); });
    application.onWake = [] { TThread::CheckSynchronize(); };
    application.onIdle = [] { TThread::CheckSynchronize(); };

    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    application.MainFormOnTaskBar = true;
    application.CreateForm(Form1);
    application.Run();
    return 0;
}
