// Pressing INSTALAR, part 3 of 3: InstallPackage checks the downloaded archive, extracts it, removes it,
// puts the shortcut on the desktop, starts the launcher and ends the program.
#include "app/install_package.h"

#include "app/download.h"
#include "app/installer_state.h"
#include "app/local_archive.h"
#include "app/main_window.h"
#include "app/zip_progress.h"
#include "base/win32_owners.h"
#include "install/desktop_shortcut.h"
#include "install/package_signature.h"
#include "install/publisher_key.h"
#include "install/run_program.h"
#include "install/zip/zip_file.h"

#include <windows.h>

#include <exception>
#include <system_error>
#include <thread>

namespace {

// The package comes over plain HTTP and its launcher runs with the user's highest rights: nothing of it
// is extracted unless the publisher signed it under the name that was asked for. A refused package is
// deleted.
void VerifyPackage(LocalArchive& archive) {
    try {
        archive.VerifySignature(BuiltInPublisherKey(), [] { Form1->Application().ProcessMessagesWhenDue(); });
    } catch (const ESignatureRefused&) {
        archive.Delete();
        throw;
    }
}

// The shell's link object and the start of a process take a few hundred milliseconds under Wine: they run
// on a thread of their own, in order, while this thread keeps the window answering.
void CreateShortcutAndRunLauncher(const std::wstring& launcherPath) {
    std::exception_ptr failure;
    const UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done.Valid()) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
    std::thread finish([&] {
        // The shortcut needs COM on its thread, as a single-threaded apartment.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        try {
            CreateDesktopShortcut(launcherPath);
            RunProgram(launcherPath, InstallFolder);
        } catch (...) {
            failure = std::current_exception();
        }
        if (SUCCEEDED(com)) CoUninitialize();
        SetEvent(done.Get());
    });
    Form1->Application().ProcessMessagesUntil(done.Get());
    finish.join();
    if (failure) std::rethrow_exception(failure);
}

} // namespace

void InstallDownloadedPackage(LocalArchive& archive) {
    Form1->ShowExtractionLook();

    VerifyPackage(archive);
    TZipFile::ExtractZipFile(archive.Bytes(), InstallFolder, TMyZipProgress::ZipProgress,
                             [] { Form1->Application().ProcessMessagesWhenDue(); });
    archive.Delete();

    const std::wstring launcherPath = InstallFolder + L"\\" + LauncherName;
    CreateShortcutAndRunLauncher(launcherPath);
}

void TDownload::InstallPackage() {
    InstallDownloadedPackage(*archive_);
    // The launcher has been started: the program ends here, without closing the window or any clean-up.
    ExitProcess(0);
}
