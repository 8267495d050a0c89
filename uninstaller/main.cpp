// Desinstalar.exe, the uninstaller the installer writes into the install folder. Without /S it asks the
// player first and tells the outcome in message boxes; with /S it asks nothing and shows nothing. Exit code
// 0 when everything it was asked to remove is gone (uninstall.h). The process that does the work (the
// copy, see self_removal.h) keeps a log of it, "desinstalacao-AAAAMMDD-HHMMSS.log" beside the installer's.
#include "base/text.h"
#include "base/win32_owners.h"
#include "core/log/run_log.h"
#include "uninstaller/messages.h"
#include "uninstaller/self_removal.h"
#include "uninstaller/uninstall.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <utility>

namespace {

std::wstring OwnFolder() {
    const std::wstring path = ProgramPath();
    return path.substr(0, path.find_last_of(L'\\'));
}

int Ended(RunLog& log, int code, const char* reason) {
    log.Line("exit code " + std::to_string(code) + " (" + reason + ")");
    log.Flush();
    return code;
}

const char* Reason(int code) {
    return code == kUninstalled ? "uninstalled"
           : code == kCancelled ? "the player said no"
                                : "not uninstalled";
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    RunLog log(DefaultLogFolder(), kUninstallLogKind);
    int argc = 0;
    const LocalPtr<wchar_t*> arguments(CommandLineToArgvW(GetCommandLineW(), &argc));
    wchar_t** argv = arguments.get();
    if (argv == nullptr) return kNotUninstalled;

    if (auto phase = SecondPhaseArguments(argc, argv)) {
        log.Line("Valdera QX uninstaller, " + Utf8(GetCommandLineW()));
        const int code = Uninstall(phase->installation, phase->quiet, log);
        Ended(log, code, Reason(code));
        EndSecondPhase(std::move(*phase), code, code == kUninstalled);
        return code;
    }

    bool quiet = false;
    for (int i = 1; i < argc; ++i)
        if (_wcsicmp(argv[i], L"/S") == 0) quiet = true;
    if (!quiet && !AskToUninstall()) {
        log.Line("Valdera QX uninstaller, " + Utf8(GetCommandLineW()));
        return Ended(log, kCancelled, Reason(kCancelled));
    }
    // The install folder is where the uninstaller is, or, from the protected folder, the one the machine-wide
    // entry names: never one that the record or a value the player may write names. The log stays empty
    // here, and unwritten, unless the work is done here after all.
    const int code = RunSecondPhase(InstallationOf(OwnFolder()), quiet, log);
    return log.HasLines() ? Ended(log, code, Reason(code)) : code;
}
