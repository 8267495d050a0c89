// Desinstalar.exe, the uninstaller the installer writes into the install folder. Without /S it asks the
// player first and tells the outcome in message boxes; with /S it asks nothing and shows nothing. Exit code
// 0 when everything it was asked to remove is gone (uninstall.h).
#include "base/text.h"
#include "base/win32_owners.h"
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

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    const LocalPtr<wchar_t*> arguments(CommandLineToArgvW(GetCommandLineW(), &argc));
    wchar_t** argv = arguments.get();
    if (argv == nullptr) return kNotUninstalled;

    if (auto phase = SecondPhaseArguments(argc, argv)) {
        const int code = Uninstall(phase->installation, phase->quiet);
        EndSecondPhase(std::move(*phase), code, code == kUninstalled);
        return code;
    }

    bool quiet = false;
    for (int i = 1; i < argc; ++i)
        if (_wcsicmp(argv[i], L"/S") == 0) quiet = true;
    if (!quiet && !AskToUninstall()) return kCancelled;
    // The install folder is where the uninstaller is, or, from the protected folder, the one the machine-wide
    // entry names: never one that the record or a value the player may write names.
    return RunSecondPhase(InstallationOf(OwnFolder()), quiet);
}
