/*
 * Turns a caught exception into the end of the program. JudgeFailure maps the exception to an exit
 * code and a log text, and the download step also calls it, to decide whether installing is still
 * worth trying. EndWithFailure logs that verdict, shows the matching message unless the install is
 * unattended, and hands the code to EndRun. The exception travels along with the verdict, because
 * the sizes and the exact folder failure are read from it again by rethrowing.
 */
#include "app/install_failure.h"

#include "app/failure_message.h"
#include "app/installer_state.h"
#include "app/main_window.h"
#include "app/run_end.h"
#include "base/text.h"
#include "core/http/http_errors.h"
#include "install/registration/install_folder_access.h"
#include "install/zip/zip_error.h"

#include <windows.h>

#include <typeinfo>

// The text is built from the parameters, since the base class is initialised before the members:
// 500 and 200 give "Not enough room: 500 bytes needed, 200 free".
ENotEnoughRoom::ENotEnoughRoom(std::int64_t needed, std::int64_t available)
    : std::runtime_error("Not enough room: " + std::to_string(needed) + " bytes needed, " +
                         std::to_string(available) + " free"),
      needed_(needed), available_(available) {}

// Handlers are tried from top to bottom, so the specific types must stay above EIdException and
// std::exception. ENotEnoughRoom, a runtime_error, would otherwise end as Failed, with the "try
// again" message.
FailureVerdict JudgeFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EIdNotEnoughDiskSpace& error) {
        return {ExitCode::NoRoom, std::string(error.ClassName()) + ": " + error.what()};
    } catch (const ENotEnoughRoom& error) {
        return {ExitCode::NoRoom, std::string("ENotEnoughRoom: ") + error.what()};
    } catch (const EIdTlsCertificateExpired& error) {
        return {ExitCode::CertificateDate, std::string(error.ClassName()) + ": " + error.what()};
    } catch (const EFolderRefused& error) {
        return {ExitCode::FolderRefused, std::string("EFolderRefused: ") + error.what()};
    } catch (const EFolderNotMade& error) {
        return {ExitCode::FolderRefused, std::string("EFolderNotMade: ") + error.what()};
    } catch (const EIdProxyAuthenticationRequired& error) {
        return {ExitCode::Failed, std::string(error.ClassName()) + ": " + error.what(), true};
    } catch (const EIdException& error) {
        return {ExitCode::Failed, std::string(error.ClassName()) + ": " + error.what()};
    } catch (const std::exception& error) {
        return {ExitCode::Failed, std::string(typeid(error).name()) + ": " + error.what()};
    } catch (...) {
        return {ExitCode::Failed, "an unknown failure"};
    }
}

// For "D:\Jogos\X" this gives "D:\", or the mount folder when a volume is mounted along the path.
// If Windows cannot tell, the whole folder is shown instead.
std::wstring InstallDrive(const std::wstring& folder) {
    wchar_t volume[MAX_PATH + 1] = {};
    if (GetVolumePathNameW(folder.c_str(), volume, MAX_PATH + 1)) return volume;
    return folder;
}

namespace {

// What the room failure says in numbers: what is needed and what is free, as the player will find the disk.
void RoomOf(const std::exception_ptr& failure, std::int64_t& needed, std::int64_t& available) {
    try {
        std::rethrow_exception(failure);
    } catch (const EIdNotEnoughDiskSpace& error) {
        needed = error.Needed();
        available = error.Available();
    } catch (const ENotEnoughRoom& error) {
        needed = error.Needed();
        available = error.Available();
    } catch (...) {
    }
}

void TellPlayer(const FailureVerdict& verdict, const std::exception_ptr& failure) {
    switch (verdict.code) {
    case ExitCode::NoRoom: {
        std::int64_t needed = 0, available = 0;
        RoomOf(failure, needed, available);
        ShowNoRoomMessage(InstallDrive(InstallFolder), needed, available);
        return;
    }
    case ExitCode::CertificateDate:
        ShowCertificateDateMessage();
        return;
    case ExitCode::FolderRefused:
        // Two exceptions share this exit code, so the type is looked at again to choose the text.
        try {
            std::rethrow_exception(failure);
        } catch (const EFolderRefused&) {
            ShowFolderRefusedMessage();
        } catch (...) {
            ShowFolderNotMadeMessage();
        }
        return;
    default:
        if (verdict.proxyRefused)
            ShowProxyRefusedMessage();
        else
            ShowFailureMessage();
    }
}

std::string Reason(ExitCode code) {
    switch (code) {
    case ExitCode::NoRoom:
        return "not enough room";
    case ExitCode::CertificateDate:
        return "the server's certificate is not valid at this computer's date";
    case ExitCode::FolderRefused:
        return "the install folder is refused or cannot be made";
    default:
        return "the install failed";
    }
}

} // namespace

void EndWithFailure(const std::exception_ptr& failure) {
    const FailureVerdict verdict = JudgeFailure(failure);
    RunLog& log = Form1->Log();
    log.Line("failed: " + verdict.description);
    log.Flush();
    if (verdict.code == ExitCode::NoRoom) {
        std::int64_t needed = 0, available = 0;
        RoomOf(failure, needed, available);
        // The same sentence the player would see, so an unattended run has it in the log too.
        log.Line("room: " + Utf8(NoRoomText(InstallDrive(InstallFolder), needed, available)));
    }
    if (!Form1->Unattended()) TellPlayer(verdict, failure);
    EndRun(log, verdict.code, Reason(verdict.code));
}
