// A folder reached from its drive's root one level at a time, every level checked and held open until the end
// of the work, so that the path keeps leading to the same folders: held without leave for others to delete,
// no level can be renamed, removed, or put back as another folder or a link while the installation works in
// it.
#pragma once

#include "base/win32_owners.h"

#include <windows.h>

#include <string>
#include <vector>

// Who may change each level, the one asked for and those on its way to it.
struct FolderRules {
    // SID strings trusted besides SYSTEM, Administrators and TrustedInstaller.
    std::vector<std::wstring> trustedUsers;
    // The access list given to the levels that are missing, in SDDL.
    std::wstring accessForNew;
    // The levels, counted from the root's first folder, checked as containers every signed-in user may add
    // names to (WhoElseMayReplaceWhatIsIn), as the root always is; the others must pass WhoElseMayChange.
    std::size_t containers = 0;
};

class FolderChain {
public:
    FolderChain() = default;
    FolderChain(FolderChain&&) = default;
    FolderChain& operator=(FolderChain&&) = default;

    // The folder asked for, and its full path.
    HANDLE Folder() const { return levels_.back().Get(); }
    const std::wstring& Path() const { return path_; }

    // Opens every existing level of `path` (a full path; one relative to a current folder is refused with
    // ERROR_BAD_PATHNAME) from its root down, each inside the one above,
    // and raises EFolderRefused at the first that others may change (its owner, or a grant to write, delete,
    // change its access list or take it) before anything is created; then creates the missing levels, each
    // inside the one above with `rules.accessForNew`. A link on the way is followed, and both it and the
    // folder it leads to are checked. Raises std::system_error when a level cannot be opened or created.
    static FolderChain Hold(const std::wstring& path, const FolderRules& rules);

private:
    std::wstring path_;
    std::vector<UniqueHandle> levels_; // the root first
};
