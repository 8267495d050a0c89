/*
 * Removes a game by following the install record read from the uninstaller's folder.
 * InstallationOf turns the running program's folder into the pair of folders that Uninstall works
 * on, and Apart tells whether they differ. Uninstall first passes its checks, any of which ends
 * the run early, then removes files, shortcuts, folders, records and the installed-programs entry
 * in that order. Its outcomes go through Finish, which pairs the message with the exit code.
 */
#include "uninstaller/uninstall.h"

#include "base/folder_files.h"
#include "base/text.h"
#include "base/win32_owners.h"
#include "install/registration/desktop_shortcut.h"
#include "install/registration/installation_names.h"
#include "install/registration/record_file.h"
#include "install/registration/recorded_removal.h"
#include "install/registration/uninstall_entry.h"
#include "install/registration/uninstaller_folder.h"
#include "uninstaller/messages.h"

#include <windows.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// The names the message lists when something stayed: enough to act on, short enough for a message box.
constexpr std::size_t kMaxNamesShown = 10;

// One name goes on each line, without a trailing break. With 12 names the text has the first ten
// and then a line of "...", while exactly ten names get no dots.
std::wstring Listed(const std::vector<std::wstring>& names) {
    std::wstring text;
    for (std::size_t i = 0; i < names.size() && i < kMaxNamesShown; ++i)
        text += (i > 0 ? L"\n" : L"") + names[i];
    if (names.size() > kMaxNamesShown) text += L"\n...";
    return text;
}

// The log gets the outcome even when `quiet` keeps the message from the player. The flag given to
// Tell is true for every code but kUninstalled.
int Finish(bool quiet, const std::wstring& text, int code, LogSink& log) {
    log.Line("outcome: " + Utf8(text));
    if (!quiet) Tell(text, code != kUninstalled);
    return code;
}

// Compares text only, ignoring case: "C:\Jogo" equals "c:\jogo", but a trailing backslash makes
// two spellings of one folder differ.
bool SameFolder(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::vector<std::wstring> AllFromUtf8(const std::vector<std::string>& texts) {
    std::vector<std::wstring> wide;
    for (const std::string& text : texts)
        wide.push_back(FromUtf8(text));
    return wide;
}

} // namespace

bool Installation::Apart() const {
    return !SameFolder(folder, uninstallerFolder);
}

Installation InstallationOf(const std::wstring& ownFolder) {
    const std::wstring protectedFolder = ProtectedUninstallerFolderPath();
    // The test for empty comes first, since an empty protected path would otherwise match an empty
    // `ownFolder`.
    if (!protectedFolder.empty() && SameFolder(ownFolder, protectedFolder)) {
        return {MachineWideInstallLocation(), ownFolder};
    }
    return {ownFolder, ownFolder};
}

bool HoldsOnlyTheUninstaller(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    const FindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search.Valid()) return true;
    bool only = true;
    // FindFirstFileW has already filled `found` with the first entry, so the body must run before
    // FindNextFileW is called. The first foreign name, file or subfolder, ends the search.
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (CompareStringOrdinal(name.c_str(), -1, kUninstallerFileName, -1, TRUE) == CSTR_EQUAL) continue;
        only = false;
    } while (only && FindNextFileW(search.Get(), &found));
    return only;
}

int Uninstall(const Installation& installation, bool quiet, LogSink& log) {
    const std::wstring& folder = installation.folder;
    log.Line(
        "folder " + Utf8(folder) +
        (installation.Apart() ? ", uninstaller in " + Utf8(installation.uninstallerFolder) : std::string()) +
        (quiet ? ", quiet" : ""));
    const UniqueHandle own = OpenFolderForWork(installation.uninstallerFolder);
    std::optional<InstallRecord> record;
    try {
        if (own.Valid()) record = ReadRecordFile(own.Get(), installation.uninstallerFolder);
    } catch (const std::exception&) {
        return Finish(quiet, messages::RecordDamaged(), kNotUninstalled, log);
    }
    if (!record || folder.empty()) {
        // Run a second time, or after the folder was emptied by hand: nothing of the game is left to
        // remove but its entry (and, apart from the game, the record's copy).
        const bool entryGone = folder.empty() || RemoveUninstallEntry(folder);
        // Without a separate uninstaller folder there is no second record to delete. The order of
        // the tests also keeps DeleteRecordFile from being called with an invalid handle.
        const bool copyGone = !installation.Apart() || !own.Valid() ||
                              DeleteRecordFile(own.Get(), installation.uninstallerFolder);
        return Finish(quiet, messages::AlreadyRemoved(),
                      entryGone && copyGone ? kUninstalled : kNotUninstalled, log);
    }
    // Nothing is removed on the word of a record that names an entry not ours.
    const std::vector<std::wstring> entries = AllFromUtf8(record->ProgramsEntries());
    // One foreign entry refuses the whole run, and this has to happen before RemoveFiles, while
    // everything is still in place.
    for (const std::wstring& entry : entries)
        if (!IsOurEntry(entry)) return Finish(quiet, messages::RecordDamaged(), kNotUninstalled, log);

    const UniqueHandle root = installation.Apart() ? OpenFolderForWork(folder) : UniqueHandle();
    // This handle is only borrowed: `root` or `own` closes it, so both must outlive `removal`.
    const HANDLE installFolder = installation.Apart() ? root.Get() : own.Get();
    if (installFolder == nullptr || installFolder == INVALID_HANDLE_VALUE) {
        return Finish(quiet, messages::Left(folder), kNotUninstalled, log);
    }
    RecordedRemoval removal(installFolder, folder,
                            {Utf8(std::wstring(kUninstallerFileName)), Utf8(kRecordFileName)});
    const RecordedRemoval::FilesResult files = removal.RemoveFiles(*record);
    log.Line("files: " + std::to_string(files.inUse.size()) + " in use, " +
             std::to_string(files.cannotRemove.size()) + " that cannot be removed");
    // Both early returns come before the shortcuts, folders, records and entry are touched, so the
    // record is still there for another attempt. Only the first file's name is shown.
    if (!files.inUse.empty())
        return Finish(quiet, messages::InUse(FromUtf8(files.inUse.front())), kNotUninstalled, log);
    if (!files.cannotRemove.empty()) {
        return Finish(quiet, messages::NothingRemoved(FromUtf8(files.cannotRemove.front())), kNotUninstalled,
                      log);
    }

    std::vector<std::wstring> left;
    {
        // The block ends the COM session as soon as the shortcuts are done. A failure here is
        // noted in `left` rather than returned, so the remaining steps still run.
        const ComSession com;
        try {
            if (!RemoveShortcuts(AllFromUtf8(record->Shortcuts()), PathInFolder(folder, kLauncherFileName)))
                left.push_back(L"um atalho do jogo");
        } catch (const std::exception&) {
            left.push_back(L"os atalhos do jogo");
        }
    }
    // Has to follow RemoveFiles, because a folder can only be empty once its files are gone.
    const RecordedRemoval::FoldersResult folders = removal.RemoveEmptyFolders(*record);
    for (const std::string& name : folders.cannotRemove)
        left.push_back(FromUtf8(name));
    if (!DeleteRecordFile(installFolder, folder)) left.push_back(kRecordFileName);
    if (installation.Apart() && !DeleteRecordFile(own.Get(), installation.uninstallerFolder))
        left.push_back(PathInFolder(installation.uninstallerFolder, kRecordFileName));
    // The entry stays while anything does, so that the player can run the uninstaller again.
    if (!left.empty()) return Finish(quiet, messages::Left(Listed(left)), kNotUninstalled, log);
    if (!RemoveRecordedEntries(entries, folder)) {
        return Finish(quiet, messages::Left(L"a entrada na lista de programas instalados"), kNotUninstalled,
                      log);
    }

    // Other files left in the folder don't make the run a failure: both results return
    // kUninstalled, and only the message differs.
    if (HoldsOnlyTheUninstaller(folder)) return Finish(quiet, messages::Done(), kUninstalled, log);
    return Finish(quiet, messages::DoneFolderKept(folder), kUninstalled, log);
}
