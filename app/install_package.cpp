// Pressing INSTALAR, part 3 of 3: InstallPackage checks the downloaded archive's signature, extracts it
// while the record of what it writes is kept ahead, removes it, registers the installation with Windows
// (the uninstaller, the record made durable, the entry in the list of installed programs), puts the
// shortcuts on the desktop and in the Start menu, starts the launcher and ends the program.
#include "app/install_package.h"

#include "app/download.h"
#include "app/install_failure.h"
#include "app/installer_state.h"
#include "app/local_archive.h"
#include "app/main_window.h"
#include "app/phase_log.h"
#include "app/registration.h"
#include "app/run_end.h"
#include "app/zip_progress.h"
#include "base/text.h"
#include "base/win32_owners.h"
#include "install/launch/run_program.h"
#include "install/registration/desktop_shortcut.h"
#include "install/registration/record_file.h"
#include "install/trust/package_signature.h"
#include "install/trust/publisher_key.h"
#include "install/zip/zip_creation_log.h"
#include "install/zip/zip_file.h"

#include <windows.h>

#include <chrono>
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
    PhaseLog phase(Form1->Log(), "signature");
    try {
        const SignedRelease signedFor =
            archive.VerifySignature(BuiltInPublisherKey(), BuiltInMinimumRelease(),
                                    [] { Form1->Application().ProcessMessagesWhenDue(); });
        phase.End("signed for " + signedFor.product + ", release " + std::to_string(signedFor.release) +
                  ", " + std::to_string(archive.Size()) + " bytes checked");
    } catch (const ESignatureRefused& error) {
        phase.End(std::string("refused: ") + error.what());
        archive.Delete();
        throw;
    }
}

// The room the files need on the install folder's drive, before anything is extracted (or recorded). The
// archive stays there until the extraction ends, so the player's figures count it on both sides: what the
// whole installation takes, and what the drive will have free once the archive is gone.
void CheckRoom(LocalArchive& archive) {
    try {
        TZipFile::CheckRoom(archive.Bytes(), InstallFolder);
    } catch (const EZipNotEnoughSpace& error) {
        const std::int64_t size = archive.Size();
        archive.Delete();
        throw ENotEnoughRoom(static_cast<std::int64_t>(error.needed()) + size,
                             static_cast<std::int64_t>(error.available()) + size);
    }
}

// Every file and folder the extraction makes, in the log as it is queued, before it is created; the
// record of the installation is told the same.
class LoggedCreation final : public zip::CreationLog {
public:
    LoggedCreation(zip::CreationLog& record, PhaseLog& phase) : record_(record), phase_(phase) {}

    std::uint64_t Add(const zip::Place& place, std::optional<std::uint64_t> fileSize) override {
        std::filesystem::path path;
        for (const zip::PathText& folder : place.folders)
            path /= folder;
        if (fileSize) {
            path /= place.name;
            ++files_;
            bytes_ += *fileSize;
            phase_.Line("file " + std::to_string(*fileSize) + " " + Utf8(path));
        } else if (!place.folders.empty()) {
            ++folders_;
            phase_.Line("folder " + Utf8(path));
        }
        return record_.Add(place, fileSize);
    }
    void StoreThrough(std::uint64_t mark) override { record_.StoreThrough(mark); }

    std::string Summary() const {
        return std::to_string(files_) + " files of " + std::to_string(bytes_) + " bytes and " +
               std::to_string(folders_) + " folders";
    }

private:
    zip::CreationLog& record_;
    PhaseLog& phase_;
    std::uint64_t files_ = 0;
    std::uint64_t folders_ = 0;
    std::uint64_t bytes_ = 0;
};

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
    explicit Finisher(HANDLE installFolder)
        : installFolder_(installFolder), start_(NewEvent()), done_(NewEvent()), thread_([this] { Work(); }) {}
    ~Finisher() {
        if (!thread_.joinable()) return;
        SetEvent(start_.Get()); // with no launcher path: the thread ends
        thread_.join();
    }
    Finisher(const Finisher&) = delete;
    Finisher& operator=(const Finisher&) = delete;

    // `startLauncher` false: the registration and the shortcuts only (the unattended install).
    void Run(RecordFileWriter& record, std::wstring launcherPath, bool startLauncher) {
        record_ = &record; // seen by the thread once start_ is set, as the path and the rest
        launcherPath_ = std::move(launcherPath);
        startLauncher_ = startLauncher;
        SetEvent(start_.Get());
        Form1->Application().ProcessMessagesUntil(done_.Get());
        thread_.join();
        if (failure_) std::rethrow_exception(failure_);
    }

    // What the thread did, once Run has returned: what the registration wrote (or why it failed) and how
    // long it took, the shortcuts' paths (empty: not written), and whether the launcher started.
    std::string registration;
    std::chrono::milliseconds registrationTime{};
    std::wstring desktopShortcut;
    std::wstring startMenuShortcut;
    bool launcherStarted = false;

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
            const auto registrationStart = std::chrono::steady_clock::now();
            try {
                for (const std::wstring& shortcut : {DesktopShortcutPath(), StartMenuShortcutPath()})
                    if (!shortcut.empty()) record_->RecordShortcut(shortcut);
                shortcutsRecorded = true;
                registration = RegisterInstallation(*record_, installFolder_);
            } catch (const std::exception& error) {
                registration = std::string("failed, the installation goes on: ") + error.what();
            }
            registrationTime = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - registrationStart);
            try {
                if (shortcutsRecorded) {
                    desktopShortcut = CreateDesktopShortcut(launcherPath_);
                    startMenuShortcut = CreateStartMenuShortcut(launcherPath_);
                }
                if (startLauncher_) launcherStarted = RunProgram(launcherPath_, InstallFolder);
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
        SetEvent(done_.Get());
    }

    const HANDLE installFolder_;
    const UniqueHandle start_; // set by Run, or by the destructor when Run never came
    const UniqueHandle done_;
    RecordFileWriter* record_ = nullptr;
    std::wstring launcherPath_;
    bool startLauncher_ = true;
    std::exception_ptr failure_;
    std::thread thread_; // last: it starts once the rest is in place
};

} // namespace

void InstallDownloadedPackage(LocalArchive& archive, HANDLE installFolder) {
    Form1->ShowExtractionLook();

    VerifyPackage(archive);
    CheckRoom(archive);
    PhaseLog extraction(Form1->Log(), "extraction");
    // Every file and folder goes into the record before it is created, whenever the extraction stops. The
    // folder may hold another program's record: its files are not this installation's to take over.
    std::optional<RecordFileWriter> record;
    try {
        record.emplace(installFolder, InstallFolder);
    } catch (const ERecordOfAnotherProduct& error) {
        extraction.End(std::string("refused: ") + error.what());
        archive.Delete();
        throw;
    }
    LoggedCreation created(record->Journal(), extraction);
    TZipFile::ExtractZipFile(
        archive.Bytes(), reinterpret_cast<zip::SystemHandle>(installFolder), InstallFolder,
        TMyZipProgress::ZipProgress, [] { Form1->Application().ProcessMessagesWhenDue(); }, &created);
    archive.Delete();
    extraction.End(created.Summary() + " into " + Utf8(InstallFolder));

    PhaseLog finish(Form1->Log(), "finish");
    const std::wstring launcher = InstallFolder + L"\\" + LauncherName;
    // Unattended, nobody is there to play: the shortcuts are made, the launcher is not started.
    const bool startLauncher = !Form1->Unattended();
    Finisher finisher(installFolder);
    finisher.Run(*record, launcher, startLauncher);
    Form1->Log().Line("registration: " + finisher.registration + " in " +
                      std::to_string(finisher.registrationTime.count()) + " ms");
    finish.Line("desktop shortcut " + (finisher.desktopShortcut.empty() ? std::string("not written")
                                                                        : Utf8(finisher.desktopShortcut)));
    finish.Line("Start menu shortcut " + (finisher.startMenuShortcut.empty()
                                              ? std::string("not written")
                                              : Utf8(finisher.startMenuShortcut)));
    finish.End("launcher " + Utf8(launcher) +
               (!startLauncher             ? " not started (unattended install)"
                : finisher.launcherStarted ? " started"
                                           : " could not be started"));
}

void TDownload::InstallPackage() {
    InstallDownloadedPackage(*archive_, installFolder_.Folder());
    // The launcher has been started: the program ends here, without closing the window or any clean-up.
    EndRun(Form1->Log(), ExitCode::Installed, "installed");
}
