// Pressing INSTALAR, part 2 of 3: the download thread hands DownloadPackage to the main thread, which
// fetches the chosen package into Cliente.zip in the install folder, asking for the rest after a dropped or
// stalled connection, and then, whatever the transfer's outcome, runs the installation (part 3:
// install_package.cpp). Any failure from here on tells the player and ends the program.
#include "app/download.h"

#include "app/install_failure.h"
#include "app/installer_state.h"
#include "app/main_window.h"
#include "app/phase_log.h"
#include "base/text.h"
#include "core/http/http_errors.h"
#include "core/http/resuming_download.h"

#include <windows.h>

#include <exception>

void TDownload::Execute() {
    try {
        Synchronize(this, [this] { DownloadPackage(); });
    } catch (...) {
        // The player is told, instead of being left in front of a "please wait" that never ends; the
        // message is shown on the main thread, which owns the window, and ends the program.
        const std::exception_ptr failure = std::current_exception();
        Synchronize(this, [failure] { EndWithFailure(failure); });
    }
}

void TDownload::DownloadPackage() {
    PhaseLog phase(Form1->Log(), "download");
    Form1->LogRequestsAs("download");
    // Created or emptied before any byte arrives; a failure here ends the step before the transfer.
    // Taken once: a marker chosen during the transfer does not change what is being fetched.
    archive_.emplace(installFolder_.Folder(), InstallFolder + L"\\" + LocalArchiveName, PackageName,
                     [] { Form1->Application().ProcessMessages(); });
    std::exception_ptr transferError;
    try {
        // While it waits to reconnect, the status text says so; the bar and the percentage stay where they
        // were, and the window is served.
        ResumeSettings resume;
        resume.onWaiting = [](int seconds) { Form1->ShowReconnectWait(seconds); };
        resume.onReconnecting = [] { Form1->ShowReconnecting(); };
        DownloadResuming(Form1->IdHTTP1, ToAscii(ServerBaseUrl + archive_->PackageName()), *archive_, resume);
        phase.End(std::to_string(archive_->Size()) + " bytes");
    } catch (...) {
        transferError = std::current_exception();
        const FailureVerdict verdict = JudgeFailure(transferError);
        phase.End("failed after " + std::to_string(archive_->Size()) + " bytes (" + verdict.description +
                  ")");
        // A package that does not fit, or a server whose certificate the computer's clock makes invalid,
        // brought no byte: there is nothing to install, and the failure is the player's to mend. A proxy that
        // wants a password stops the transfer for good, whatever it brought.
        if (verdict.code != ExitCode::Failed || verdict.proxyRefused) {
            archive_->Delete();
            throw;
        }
    }
    // Nothing more is asked of the server: the connection's buffers (and over TLS its session) go now rather
    // than stay through the extraction, when the program holds the most memory.
    Form1->IdHTTP1.Disconnect();
    // The installation runs also after a failed transfer, since the archive may be complete after all.
    // It ends the program or raises, and its error replaces the transfer's.
    Synchronize(this, [this] { InstallPackage(); });
    if (transferError) std::rethrow_exception(transferError);
}
