// Pressing INSTALAR, part 3 of 3: InstallPackage checks the downloaded archive's signature, extracts it
// while the record of what it writes is kept ahead, removes it, registers the installation with Windows
// (the uninstaller, the record made durable, the entry in the list of installed programs), puts the
// shortcuts on the desktop and in the Start menu, starts the launcher and ends the program.
#include "app/install_package.h"

#include "app/download.h"
#include "app/installer_state.h"
#include "app/local_archive.h"
#include "app/main_window.h"
#include "app/registration.h"
#include "app/zip_progress.h"
#include "base/win32_owners.h"
#include "install/launch/run_program.h"
#include "install/registration/desktop_shortcut.h"
#include "install/registration/record_file.h"
#include "install/trust/package_signature.h"
#include "install/trust/publisher_key.h"
#include "install/zip/zip_file.h"

#include <windows.h>

#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// The package comes from the network and is written out with an administrator's rights: nothing of it is
// extracted unless the publisher signed it for this product under the name that was asked for, at the
// oldest release the program was built to take or a later one. A refused package is deleted.
void VerifyPackage(LocalArchive& archive) {
    try {
        archive.VerifySignature(BuiltInPublisherKey(), BuiltInMinimumRelease(),
                                [] { Form1->Application().ProcessMessagesWhenDue(); });
    } catch (const ESignatureRefused&) {
        archive.Delete();
        throw;
    }
}

// Registers the installation with Windows, puts the shortcuts on the desktop and in the Start menu and starts
// the launcher, in order, on a thread of its own while the window's thread keeps it answering: the record is
// flushed to the disk (which waits for the files just extracted to reach it: 50 ms and more), and the shell's
// link object and the start of a process take a hundred milliseconds and more under Wine. The thread is
// started once the package is extracted rather than with the installation (which would have COM set up, 20 ms
// to a quarter of a second under Wine, while the package is checked and extracted): under Wine a thread and
// COM on it hold about 2 MB, and the extraction is when the program holds the most. It does nothing until
// Run, and ends without touching anything when Run never comes.
class Finisher {
public:
    Finisher() : start_(NewEvent()), done_(NewEvent()), thread_([this] { Work(); }) {}
    ~Finisher() {
        if (!thread_.joinable()) return;
        SetEvent(start_.Get()); // with no launcher path: the thread ends
        thread_.join();
    }
    Finisher(const Finisher&) = delete;
    Finisher& operator=(const Finisher&) = delete;

    void Run(RecordFileWriter& record, std::wstring launcherPath) {
        record_ = &record; // seen by the thread once start_ is set, as the path
        launcherPath_ = std::move(launcherPath);
        SetEvent(start_.Get());
        Form1->Application().ProcessMessagesUntil(done_.Get());
        thread_.join();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    static UniqueHandle NewEvent() {
        UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event.Valid()) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
        return event;
    }

    void Work() {
        // The shortcut needs COM on its thread, as a single-threaded apartment.
        const ComSession com;
        WaitForSingleObject(start_.Get(), INFINITE);
        if (!launcherPath_.empty()) {
            // The game is installed and playable whether or not Windows learns of it: a failure here leaves
            // the earlier entry, if any, whose record still names everything, and the installation goes on
            // to the launch. Nothing tells the player, as after any step of the install sequence. The
            // shortcuts, too, are recorded before they are made, and are made only once recorded.
            bool shortcutsRecorded = false;
            try {
                for (const std::wstring& shortcut : {DesktopShortcutPath(), StartMenuShortcutPath()})
                    if (!shortcut.empty()) record_->RecordShortcut(shortcut);
                shortcutsRecorded = true;
                RegisterInstallation(*record_);
            } catch (const std::exception&) {
            }
            try {
                if (shortcutsRecorded) {
                    CreateDesktopShortcut(launcherPath_);
                    CreateStartMenuShortcut(launcherPath_);
                }
                RunProgram(launcherPath_, InstallFolder);
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
        SetEvent(done_.Get());
    }

    const UniqueHandle start_; // set by Run, or by the destructor when Run never came
    const UniqueHandle done_;
    RecordFileWriter* record_ = nullptr;
    std::wstring launcherPath_;
    std::exception_ptr failure_;
    std::thread thread_; // last: it starts once the rest is in place
};

} // namespace

void InstallDownloadedPackage(LocalArchive& archive) {
    Form1->ShowExtractionLook();

    VerifyPackage(archive);
    // Every file and folder goes into the record before it is created, whenever the extraction stops. The
    // folder may hold another program's record: its files are not this installation's to take over.
    std::optional<RecordFileWriter> record;
    try {
        record.emplace(InstallFolder);
    } catch (const ERecordOfAnotherProduct&) {
        archive.Delete();
        throw;
    }
    TZipFile::ExtractZipFile(
        archive.Bytes(), InstallFolder, TMyZipProgress::ZipProgress,
        [] { Form1->Application().ProcessMessagesWhenDue(); }, &record->Journal());
    archive.Delete();
    Finisher finisher;
    finisher.Run(*record, InstallFolder + L"\\" + LauncherName);
}

void TDownload::InstallPackage() {
    InstallDownloadedPackage(*archive_);
    // The launcher has been started: the program ends here, without closing the window or any clean-up.
    ExitProcess(0);
}
