/*
 * Deletes the files and then the empty folders that an installation's record names, reaching each
 * through handles opened one level at a time from the root handle. Both passes go through
 * WalkToParent, which keeps the folders it opens in open_ so that entries sharing a folder reuse
 * them. RemoveFiles marks every file it can before it commits any, and RemoveEmptyFolders works
 * from the deepest folder up. The files have to go first, since a folder that still holds one is
 * not empty and is kept. Each pass ends by closing the folders left in open_.
 */
#include "install/registration/recorded_removal.h"

#include "base/folder_files.h"
#include "base/text.h"
#include "install/zip/zip_names.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace {

// Nothing is denied to other programs while a handle is open here, so a sharing violation comes
// from what another handle refuses to share.
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

// The root handle is borrowed, not owned: the caller keeps it open for as long as this object is
// used. Trailing separators are dropped because FullPath puts its own before each part.
RecordedRemoval::RecordedRemoval(HANDLE folder, std::wstring folderPath, std::vector<std::string> skip)
    : root_(folder), rootPath_(WithoutTrailingSeparators(folderPath)) {
    for (const std::string& name : skip)
        skip_.push_back(zip::FoldedName(name));
}

// Compares whole names, so a folder listed in skip_ does not cover the entries below it.
bool RecordedRemoval::Skipped(const std::string& name) const {
    return std::find(skip_.begin(), skip_.end(), zip::FoldedName(name)) != skip_.end();
}

// Joins the first `count` parts to the root's path: for C:\Game and data/maps/a.pak, a count of 2
// gives C:\Game\data\maps. The text serves only the link check; opening goes by handle and name.
std::wstring RecordedRemoval::FullPath(const std::vector<std::string>& parts, std::size_t count) const {
    std::wstring path = rootPath_;
    for (std::size_t i = 0; i < count; ++i)
        path += L"\\" + FromUtf8(parts[i]);
    return path;
}

// For data/maps/a.pak this opens data from the root and maps from data, stored as "data" and
// "data\maps". A name of one part opens nothing and yields the root itself. The handle returned
// stays owned by open_ or by the caller of the constructor, so it must not be closed by whoever
// receives it, nor used after CloseFolders has dropped it.
RecordedRemoval::Walked RecordedRemoval::WalkToParent(const std::vector<std::string>& parts) {
    HANDLE parent = root_;
    std::wstring key;
    for (std::size_t level = 0; level + 1 < parts.size(); ++level) {
        const std::wstring name = FromUtf8(parts[level]);
        key += (level > 0 ? L"\\" : L"") + name;
        // A folder found here passed the link check before it was stored, so it is not checked
        // again.
        if (const auto known = open_.find(key); known != open_.end()) {
            parent = known->second.Get();
            continue;
        }
        OpenedIn opened = OpenIn(parent, name, FILE_LIST_DIRECTORY | FILE_TRAVERSE, kShareAll, FILE_OPEN,
                                 FILE_DIRECTORY_FILE);
        if (IsMissing(opened.status)) return {Reach::Missing, nullptr};
        if (opened.status == kStatusNotAFolder)
            return {Reach::Link, nullptr}; // a file where a folder was: not ours
        if (!NT_SUCCESS(opened.status)) return {Reach::Failed, nullptr};
        // Checked before the handle is stored, so that open_ never holds a link for later entries
        // to pass through.
        if (IsLinkInPlace(parent, opened.handle.Get(), name, FullPath(parts, level + 1)))
            return {Reach::Link, nullptr};
        parent = open_.emplace(key, std::move(opened.handle)).first->second.Get();
    }
    return {Reach::Open, parent};
}

void RecordedRemoval::CloseFolders(const std::wstring& keyPrefix) {
    for (auto it = open_.begin(); it != open_.end();) {
        const std::wstring& key = it->first;
        // The separator after the prefix is tested too: "data" closes "data" and "data\maps" but
        // not "database".
        const bool below =
            keyPrefix.empty() || key == keyPrefix ||
            (key.size() > keyPrefix.size() && key.compare(0, keyPrefix.size(), keyPrefix) == 0 &&
             key[keyPrefix.size()] == L'\\');
        if (!below) {
            ++it;
            continue;
        }
        it = open_.erase(it);
    }
}

// One obstacle does not end the loop, so the result lists all of them at once. `removed` can be
// above zero even when nothing is committed, since it also counts files that were already gone.
RecordedRemoval::FilesResult RecordedRemoval::RemoveFiles(const InstallRecord& record) {
    FilesResult result;
    // Taken back as they go unless committed: nothing is deleted unless everything can be.
    std::vector<DeletionMark> marked;
    for (const RecordEntry& entry : record.Entries()) {
        if (entry.folder || Skipped(entry.name)) continue;
        const std::vector<std::string> parts = zip::NameParts(entry.name);
        if (parts.empty()) continue;
        const Walked parent = WalkToParent(parts);
        // With the folder gone, the file in it is gone too.
        if (parent.reach == Reach::Missing) {
            ++result.removed;
            continue;
        }
        if (parent.reach == Reach::Link) {
            result.notOurs.push_back(entry.name);
            continue;
        }
        if (parent.reach == Reach::Failed) {
            result.cannotRemove.push_back(entry.name);
            continue;
        }
        const std::wstring name = FromUtf8(parts.back());
        OpenedIn opened = OpenIn(parent.folder, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
        if (IsMissing(opened.status)) {
            ++result.removed;
            continue;
        }
        if (opened.status == kStatusIsAFolder) {
            result.notOurs.push_back(entry.name);
            continue;
        }
        if (opened.status == kStatusSharingViolation) {
            result.inUse.push_back(entry.name);
            continue;
        }
        if (!NT_SUCCESS(opened.status)) {
            result.cannotRemove.push_back(entry.name);
            continue;
        }
        if (IsLinkInPlace(parent.folder, opened.handle.Get(), name, FullPath(parts, parts.size()))) {
            result.notOurs.push_back(entry.name);
            continue;
        }
        // A read-only file (the extraction sets the attribute from the package) has it lifted to be marked.
        DeletionMark mark(std::move(opened.handle));
        if (!mark.Marked()) {
            // A program running from the file (the game), or a file mapped into one.
            const DWORD error = mark.Error();
            (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? result.inUse
                                                                              : result.cannotRemove)
                .push_back(entry.name);
            continue;
        }
        // Keeps the mark alive past this turn of the loop; destroyed uncommitted, it would be
        // taken back.
        marked.push_back(std::move(mark));
    }

    // Entries in notOurs do not hold back the rest: they are left in place and the other files are
    // still deleted.
    if (result.inUse.empty() && result.cannotRemove.empty()) {
        for (DeletionMark& file : marked)
            file.Commit();
        result.removed += marked.size();
    }
    marked.clear();
    // The folders are removed next, and a folder held open here would keep them.
    CloseFolders(L"");
    return result;
}

RecordedRemoval::FoldersResult RecordedRemoval::RemoveEmptyFolders(const InstallRecord& record) {
    std::vector<std::vector<std::string>> folders;
    for (const RecordEntry& entry : record.Entries()) {
        if (!entry.folder || Skipped(entry.name)) continue;
        std::vector<std::string> parts = zip::NameParts(entry.name);
        if (!parts.empty()) folders.push_back(std::move(parts));
    }
    // The deepest first, so that a folder is empty of the folders inside it by the time its turn comes.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });

    FoldersResult result;
    for (const std::vector<std::string>& parts : folders) {
        std::string name;
        for (const std::string& part : parts)
            name += (name.empty() ? "" : "/") + part;
        // The same path in the form open_ uses for its keys, while `name` keeps the record's "/"
        // for the result.
        std::wstring key;
        for (const std::string& part : parts)
            key += (key.empty() ? L"" : L"\\") + FromUtf8(part);
        // Nothing below it may stay open, or it would not go while it is.
        CloseFolders(key);
        // This may open the parent again and leave it in open_ for the next folder beside this
        // one; it is closed when the parent's own turn comes.
        const Walked parent = WalkToParent(parts);
        if (parent.reach == Reach::Missing) continue;
        if (parent.reach != Reach::Open) {
            (parent.reach == Reach::Link ? result.kept : result.cannotRemove).push_back(name);
            continue;
        }
        const std::wstring last = FromUtf8(parts.back());
        OpenedIn opened = OpenIn(parent.folder, last, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                                 FILE_DIRECTORY_FILE);
        if (IsMissing(opened.status)) continue;
        if (!NT_SUCCESS(opened.status)) {
            (opened.status == kStatusNotAFolder ? result.kept : result.cannotRemove).push_back(name);
            continue;
        }
        // The link check comes first, so a link never reaches DeleteByHandle, which takes the
        // handle over.
        if (IsLinkInPlace(parent.folder, opened.handle.Get(), last, FullPath(parts, parts.size())) ||
            !DeleteByHandle(std::move(opened.handle))) {
            // Not empty (ERROR_DIR_NOT_EMPTY): it holds what the player or the game added.
            result.kept.push_back(name);
        }
    }
    CloseFolders(L"");
    return result;
}
