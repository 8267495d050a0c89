// The program entry: the run's log, the command line, OLE and COM, then the one window, then the message
// loop. Without a switch of ours the window is as it always was; /S installs without showing it
// (command_line.h).
#include "app/command_line.h"
#include "app/failure_message.h"
#include "app/main_window.h"
#include "app/run_end.h"
#include "app/run_facts.h"
#include "base/text.h"
#include "core/log/run_log.h"
#include "core/thread/thread.h"
#include "ui/application.h"

#include <windows.h>

#include <commctrl.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    RunLog log(DefaultLogFolder(), kInstallLogKind);
    const wchar_t* const commandLine = GetCommandLineW();
    LogRunFacts(log, commandLine);
    const CommandLine options = ParseCommandLine(commandLine);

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
    Form1->SetRun(log, options.unattended);
    // Told once the window exists (never shown then), as every message of the program is.
    if (!options.problem.empty()) {
        log.Line("bad command line: " + Utf8(options.problem));
        if (!options.unattended) ShowUsageMessage(options.problem);
        EndRun(log, ExitCode::BadCommandLine, "bad command line");
    }
    Form1->ApplyChoices(options.package, options.folder);
    LogDisplay(log, Form1->Handle());
    log.Flush();
    if (options.unattended) {
        // The same steps as after a press of INSTALAR, with the window never shown.
        application.ShowMainForm = false;
        Form1->StartUnattendedInstall();
    }
    application.Run();
    // The loop ends only when the window was closed from outside (the system, Alt+F4): before the end.
    EndRun(log, ExitCode::Closed, "the window was closed before the end");
}
