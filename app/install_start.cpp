// Pressing INSTALAR, part 1 of 3: a release on the install button (Image7MouseUp) starts the install while
// the button is in use; the start checks the server, makes sure the install folder exists and that only the
// player, administrators and the system may change it, switches to the progress look and starts the
// download thread (part 2: download.cpp). Any failure here tells the player and ends the program. The
// unattended install (/S) starts here too, without the press.
#include "app/download.h"
#include "app/install_failure.h"
#include "app/installer_state.h"
#include "app/main_window.h"
#include "app/phase_log.h"
#include "base/text.h"
#include "core/directories.h"
#include "core/http/http_errors.h"
#include "install/registration/folder_chain.h"
#include "install/registration/install_folder_access.h"

#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <system_error>

void TForm1::Image7MouseUp(TGraphicControl&, const MouseEventArgs&) {
    StartInstall();
}

void TForm1::StartInstall() {
    if (!InstallButtonInUse()) return;
    onInstallStart();
    // The busy panel now stands in the button's place; the strip it leaves uncovered shows the button.
    if (!InstallButtonInUse()) Image7->SetVisible(false);
}

void TForm1::StartUnattendedInstall() {
    CheckServerAndStartDownload();
}

namespace {

// The install folder, every level on its way checked and held, or the reason it cannot be: refused
// (EFolderRefused, as the check raises it) or not made nor opened (EFolderNotMade). The install goes nowhere
// else.
FolderChain HoldInstallFolder(const std::wstring& folder, PhaseLog& phase) {
    try {
        return FolderChain::Hold(folder, InstallFolderRules());
    } catch (const std::system_error& error) {
        throw EFolderNotMade("the folder " + Utf8(folder) + " cannot be made or opened (system error " +
                             std::to_string(error.code().value()) + ": " + error.what() + ")");
    } catch (const EFolderRefused& error) {
        phase.End(std::string("refused: ") + error.what());
        throw;
    }
}

} // namespace

void TForm1::CheckServerAndStartDownload() {
    // The window is served while the check waits, so a second press can arrive here; the client
    // carries one request at a time and the install runs once, so it is turned away.
    if (installStarted_) return;
    installStarted_ = true;
    try {
        Log().Line("folder " + Utf8(Edit1->Text()) + ", package " + Utf8(PackageName) +
                   (Unattended() ? ", unattended" : ""));
        PhaseLog check(Log(), "check");
        LogRequestsAs("check");
        IdHTTP1.Get(ToAscii(ServerBaseUrl));
        IdHTTP1.Disconnect();
        check.End("the server answers");

        // The launcher runs from there as the player: a folder that others may change, or one on its way
        // that others may rename or replace, is refused before anything is written. The folders are held
        // from here to the end, so that the path keeps leading to the folders checked.
        PhaseLog folder(Log(), "folder");
        const bool existed = DirectoryExists(Edit1->Text());
        FolderChain installFolder = HoldInstallFolder(Edit1->Text(), folder);
        folder.End((existed ? std::string() : "made " + Utf8(Edit1->Text()) + ", ") +
                   "held, only the player, administrators and the system may change it");

        ShowProgressLook();

        auto download = std::make_unique<TDownload>(std::move(installFolder));
        download->SetPriority(TThreadPriority::tpHighest);
        download->SetFreeOnTerminate(true);
        // From here on it frees itself when it ends.
        download.release()->Resume();
    } catch (...) {
        EndWithFailure(std::current_exception());
    }
}
