// Pressing INSTALAR, part 1 of 3: a release on the install button (Image7MouseUp) starts the install while
// the button is in use; the start checks the server, makes sure the install folder exists and that only the
// player, administrators and the system may change it, switches to the progress look and starts the
// download thread (part 2: download.cpp). Any failure here tells the player and ends the program.
#include "app/download.h"
#include "app/failure_message.h"
#include "app/installer_state.h"
#include "app/main_window.h"
#include "base/text.h"
#include "core/http/http_errors.h"
#include "install/registration/folder_chain.h"
#include "install/registration/install_folder_access.h"

#include <windows.h>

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

void TForm1::CheckServerAndStartDownload() {
    // The window is served while the check waits, so a second press can arrive here; the client
    // carries one request at a time and the install runs once, so it is turned away.
    if (installStarted_) return;
    installStarted_ = true;
    try {
        IdHTTP1.Get(ToAscii(ServerBaseUrl));
        IdHTTP1.Disconnect();

        // The launcher runs from there as the player: a folder that others may change, or one on its way
        // that others may rename or replace, is refused before anything is written. The folders are held
        // from here to the end, so that the path keeps leading to the folders checked.
        FolderChain installFolder = FolderChain::Hold(Edit1->Text(), InstallFolderRules());

        ShowProgressLook();

        auto download = std::make_unique<TDownload>(std::move(installFolder));
        download->SetPriority(TThreadPriority::tpHighest);
        download->SetFreeOnTerminate(true);
        // From here on it frees itself when it ends.
        download.release()->Resume();
    } catch (const EFolderRefused&) {
        ShowFolderRefusedMessage();
        ExitProcess(1);
    } catch (const EIdProxyAuthenticationRequired&) {
        ShowProxyRefusedMessage();
        ExitProcess(1);
    } catch (...) {
        ShowFailureMessage();
        ExitProcess(1);
    }
}
