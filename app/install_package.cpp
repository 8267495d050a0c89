// Pressing INSTALAR, part 3 of 3: InstallPackage checks the downloaded archive, extracts it, removes it,
// puts the shortcut on the desktop, starts the launcher and ends the program.
#include "app/install_package.h"

#include "app/download.h"
#include "app/installer_state.h"
#include "app/main_window.h"
#include "app/zip_progress.h"
#include "base/text.h"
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
void VerifyPackage(const std::wstring& archivePath, const std::wstring& packageName) {
    try {
        VerifyPackageFile(archivePath, Utf8(packageName), BuiltInPublisherKey(),
                          [] { Form1->Application().ProcessMessages(); });
    } catch (const ESignatureRefused&) {
        DeleteFileW(archivePath.c_str());
        throw;
    }
}

} // namespace

void InstallDownloadedPackage(const std::wstring& packageName) {
    Form1->ShowExtractionLook();

    const std::wstring archivePath = InstallFolder + L"\\" + LocalArchiveName;
    VerifyPackage(archivePath, packageName);
    TZipFile::ExtractZipFile(archivePath, InstallFolder, TMyZipProgress::ZipProgress);
    DeleteFileW(archivePath.c_str());

    const std::wstring launcherPath = InstallFolder + L"\\" + LauncherName;
    CreateDesktopShortcut(launcherPath);
    RunProgram(launcherPath, InstallFolder);
}

void TDownload::InstallPackage() {
    InstallDownloadedPackage(requestedPackage_);
    // The launcher has been started: the program ends here, without closing the window or any clean-up.
    ExitProcess(0);
}
