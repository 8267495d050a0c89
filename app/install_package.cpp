// Pressing INSTALAR, part 3 of 3: InstallPackage checks the downloaded archive, extracts it, removes it,
// puts the shortcut on the desktop, starts the launcher and ends the program.
#include "app/install_package.h"

#include "app/download.h"
#include "app/installer_state.h"
#include "app/local_archive.h"
#include "app/main_window.h"
#include "app/zip_progress.h"
#include "install/desktop_shortcut.h"
#include "install/package_signature.h"
#include "install/publisher_key.h"
#include "install/run_program.h"
#include "install/zip/zip_file.h"

#include <windows.h>

namespace {

// The package comes over plain HTTP and its launcher runs with the user's highest rights: nothing of it
// is extracted unless the publisher signed it under the name that was asked for. A refused package is
// deleted.
void VerifyPackage(LocalArchive& archive) {
    try {
        archive.VerifySignature(BuiltInPublisherKey(), [] { Form1->Application().ProcessMessages(); });
    } catch (const ESignatureRefused&) {
        archive.Delete();
        throw;
    }
}

} // namespace

void InstallDownloadedPackage(LocalArchive& archive) {
    Form1->ShowExtractionLook();

    VerifyPackage(archive);
    TZipFile::ExtractZipFile(archive.Bytes(), InstallFolder, TMyZipProgress::ZipProgress);
    archive.Delete();

    const std::wstring launcherPath = InstallFolder + L"\\" + LauncherName;
    CreateDesktopShortcut(launcherPath);
    RunProgram(launcherPath, InstallFolder);
}

void TDownload::InstallPackage() {
    InstallDownloadedPackage(*archive_);
    // The launcher has been started: the program ends here, without closing the window or any clean-up.
    ExitProcess(0);
}
