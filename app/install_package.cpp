// The finishing step of the install: extract the downloaded archive, remove it, put the shortcut on the
// desktop, start the launcher and end the program.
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

void TDownload::InstallPackage() {
    Form1->ShowExtractionLook();

    const std::wstring archivePath = InstallFolder + L"\\" + LocalArchiveName;
    // The package comes over plain HTTP and its launcher runs with the user's highest rights: nothing
    // of it is extracted unless the publisher signed it under the name that was asked for.
    try {
        VerifyPackageFile(archivePath, Utf8(requestedPackage_), BuiltInPublisherKey(),
                          [] { Form1->Application().ProcessMessages(); });
    } catch (const ESignatureRefused&) {
        DeleteFileW(archivePath.c_str());
        throw;
    }
    TZipFile::ExtractZipFile(archivePath, InstallFolder, TMyZipProgress::ZipProgress);
    DeleteFileW(archivePath.c_str());

    const std::wstring launcherPath = InstallFolder + L"\\" + LauncherName;
    CreateDesktopShortcut(launcherPath);
    RunProgram(launcherPath, InstallFolder);
    ExitProcess(0);
}
