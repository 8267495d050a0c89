// The program entry: OLE and COM first, then the one window, then the message loop. The command line is
// not read.
#include "ui/application.h"
#include "ui/dpi.h"
#include "ui/main_window.h"

#include <windows.h>

#include <commctrl.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    TApplication application(instance);
    application.Initialize();
    EnablePerMonitorDpiAwareness();
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    application.MainFormOnTaskBar = true;
    application.CreateForm(Form1);
    application.Run();
    return 0;
}
