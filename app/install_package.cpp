// The finishing step of the install: extract the downloaded archive, remove it, put the shortcut on the
// desktop, start the launcher and end the program.
#include "app/installer_state.h"
#include "app/download.h"
#include "app/zip_progress.h"
#include "install/desktop_shortcut.h"
#include "install/package_digest.h"
#include "install/run_program.h"
#include "install/zip/zip_file.h"
#include "app/main_window.h"

#include "package_digests.h"

#include <windows.h>

#include <stdexcept>
#include <string_view>

namespace {

// The pinned digest of each package the player can choose.
std::string_view PackageDigest(const std::wstring& packageName) {
    if (packageName == L"Cliente.zip") return VALDERA_PACKAGE_DIGEST_1;
    if (packageName == L"Cliente2.zip") return VALDERA_PACKAGE_DIGEST_2;
    if (packageName == L"Cliente3.zip") return VALDERA_PACKAGE_DIGEST_3;
    throw std::runtime_error("No digest is known for the requested package");
}

} // namespace

void TDownload::InstallPackage() {
    Form1->ProgressBar1->SetVisible(false);
    Form1->Label1->SetTop(190);
    Form1->Label1->SetFontSize(10);
    Form1->Label1->SetCaption(L"Extraindo arquivos, aguarde...");

    const std::wstring archivePath = InstallFolder + L"\\" + LocalArchiveName;
    // The package comes over plain HTTP and its launcher runs with the user's highest rights: nothing
    // of it is extracted unless it is exactly the package that was published.
    try {
        CheckPackageDigest(archivePath, PackageDigest(requestedPackage_),
                           [] { Form1->Application().ProcessMessages(); });
    } catch (const EPackageDigestMismatch&) {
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
