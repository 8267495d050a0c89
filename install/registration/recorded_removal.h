// Removing what an installation's record names from the install folder, as carefully as the extraction
// created it: every name is reached from the install folder held open, one folder at a time, and no link
// or junction is ever followed or removed (what it names may lie anywhere, and it is not what was
// installed).
#pragma once

#include "base/win32_owners.h"
#include "install/registration/install_record.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

class RecordedRemoval {
public:
    // Works below the folder held by `folder`, whose path is `folderPath`. Names in `skip` (compared
    // without regard to case) are left to the caller.
    RecordedRemoval(HANDLE folder, std::wstring folderPath, std::vector<std::string> skip);
    RecordedRemoval(const RecordedRemoval&) = delete;
    RecordedRemoval& operator=(const RecordedRemoval&) = delete;

    struct FilesResult {
        // When either is not empty, nothing was removed.
        std::vector<std::string> inUse;        // open in another program, or a program running
        std::vector<std::string> cannotRemove; // refused for another reason
        // What was left where a recorded file was: a link, or a folder in its place. Not ours.
        std::vector<std::string> notOurs;
        std::size_t removed = 0;
    };
    // Removes every file the record names, all or none: each is opened and marked for deletion first,
    // and only when every one could be are they deleted. A file already gone counts as removed.
    FilesResult RemoveFiles(const InstallRecord& record);

    struct FoldersResult {
        std::vector<std::string> kept; // not empty, or a link in the folder's place
        std::vector<std::string> cannotRemove;
    };
    // Removes the folders the record names that are empty, the deepest first.
    FoldersResult RemoveEmptyFolders(const InstallRecord& record);

private:
    enum class Reach { Open, Missing, Link, Failed };
    struct Walked {
        Reach reach;
        HANDLE folder;
    };
    // The folder that holds `parts` without its last part, opened through the folders before it.
    Walked WalkToParent(const std::vector<std::string>& parts);
    void CloseFolders(const std::wstring& keyPrefix);
    std::wstring FullPath(const std::vector<std::string>& parts, std::size_t count) const;
    bool Skipped(const std::string& name) const;

    HANDLE root_;
    std::wstring rootPath_;
    std::vector<std::string> skip_;             // folded
    std::map<std::wstring, UniqueHandle> open_; // by their path below the root, "\" between names
};
