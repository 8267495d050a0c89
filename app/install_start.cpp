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
#include "install/registration/install_folder_access.h"

#include <windows.h>

#include <exception>
#include <memory>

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

// The folder made with its parents, or EFolderNotMade: the install goes nowhere else.
void MakeInstallFolder(const std::wstring& folder, PhaseLog& phase) {
    bool made = false;
    try {
        made = CreateInstallFolder(folder);
    } catch (const EInOutError& error) {
        throw EFolderNotMade(std::string("cannot climb the folder's path: ") + error.what());
    }
    if (!made || !DirectoryExists(folder))
        throw EFolderNotMade("the folder " + Utf8(folder) + " cannot be made (system error " +
                             std::to_string(GetLastError()) + ")");
    phase.Line("made " + Utf8(folder));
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

        PhaseLog folder(Log(), "folder");
        if (!DirectoryExists(Edit1->Text())) MakeInstallFolder(Edit1->Text(), folder);
        // The launcher runs from there as the player: a folder that others may change is refused before
        // anything is written into it. One made just now passes, unless another got there first.
        CheckInstallFolder(Edit1->Text());
        folder.End("only the player, administrators and the system may change it");

        ShowProgressLook();

        auto download = std::make_unique<TDownload>();
        download->SetPriority(TThreadPriority::tpHighest);
        download->SetFreeOnTerminate(true);
        // From here on it frees itself when it ends.
        download.release()->Resume();
    } catch (...) {
        EndWithFailure(std::current_exception());
    }
}
