#include "uninstaller/uninstall.h"

#include "base/folder_files.h"
#include "base/text.h"
#include "base/win32_owners.h"
#include "install/registration/desktop_shortcut.h"
#include "install/registration/installation_names.h"
#include "install/registration/record_file.h"
#include "install/registration/recorded_removal.h"
#include "install/registration/uninstall_entry.h"
#include "uninstaller/messages.h"

#include <windows.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// The names the message lists when something stayed: enough to act on, short enough for a message box.
constexpr std::size_t kMaxNamesShown = 10;

std::wstring Listed(const std::vector<std::wstring>& names) {
    std::wstring text;
    for (std::size_t i = 0; i < names.size() && i < kMaxNamesShown; ++i)
        text += (i > 0 ? L"\n" : L"") + names[i];
    if (names.size() > kMaxNamesShown) text += L"\n...";
    return text;
}

int Finish(bool quiet, const std::wstring& text, int code) {
    if (!quiet) Tell(text, code != kUninstalled);
    return code;
}

} // namespace

bool HoldsOnlyTheUninstaller(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    const FindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search.Valid()) return true;
    bool only = true;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (CompareStringOrdinal(name.c_str(), -1, kUninstallerFileName, -1, TRUE) == CSTR_EQUAL) continue;
        only = false;
    } while (only && FindNextFileW(search.Get(), &found));
    return only;
}

int Uninstall(const std::wstring& folder, bool quiet) {
    const UniqueHandle root = OpenFolderForWork(folder);
    std::optional<InstallRecord> record;
    try {
        if (root.Valid()) record = ReadRecordFile(root.Get(), folder);
    } catch (const std::exception&) {
        return Finish(quiet, messages::RecordDamaged(), kNotUninstalled);
    }
    if (!record) {
        // Run a second time, or after the folder was emptied by hand: nothing of the game is left to
        // remove but its entry.
        const bool entryGone = RemoveUninstallEntry(folder);
        return Finish(quiet, messages::AlreadyRemoved(), entryGone ? kUninstalled : kNotUninstalled);
    }

    RecordedRemoval removal(root.Get(), folder,
                            {Utf8(std::wstring(kUninstallerFileName)), Utf8(kRecordFileName)});
    const RecordedRemoval::FilesResult files = removal.RemoveFiles(*record);
    if (!files.inUse.empty())
        return Finish(quiet, messages::InUse(FromUtf8(files.inUse.front())), kNotUninstalled);
    if (!files.cannotRemove.empty()) {
        return Finish(quiet, messages::NothingRemoved(FromUtf8(files.cannotRemove.front())), kNotUninstalled);
    }

    std::vector<std::wstring> left;
    {
        const ComSession com;
        try {
            if (!RemoveShortcuts(PathInFolder(folder, kLauncherFileName)))
                left.push_back(L"um atalho do jogo");
        } catch (const std::exception&) {
            left.push_back(L"os atalhos do jogo");
        }
    }
    const RecordedRemoval::FoldersResult folders = removal.RemoveEmptyFolders(*record);
    for (const std::string& name : folders.cannotRemove)
        left.push_back(FromUtf8(name));
    if (!DeleteRecordFile(root.Get(), folder)) left.push_back(kRecordFileName);
    // The entry stays while anything does, so that the player can run the uninstaller again.
    if (!left.empty()) return Finish(quiet, messages::Left(Listed(left)), kNotUninstalled);
    if (!RemoveUninstallEntry(folder)) {
        return Finish(quiet, messages::Left(L"a entrada na lista de programas instalados"), kNotUninstalled);
    }

    if (HoldsOnlyTheUninstaller(folder)) return Finish(quiet, messages::Done(), kUninstalled);
    return Finish(quiet, messages::DoneFolderKept(folder), kUninstalled);
}
