#include "install/registration/recorded_removal.h"

#include "base/folder_files.h"
#include "base/text.h"
#include "install/zip/zip_names.h"
#include "install/zip/zip_open_in.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace {

constexpr auto kNotFound = static_cast<NTSTATUS>(0xC0000034);         // STATUS_OBJECT_NAME_NOT_FOUND
constexpr auto kPathNotFound = static_cast<NTSTATUS>(0xC000003A);     // STATUS_OBJECT_PATH_NOT_FOUND
constexpr auto kSharingViolation = static_cast<NTSTATUS>(0xC0000043); // STATUS_SHARING_VIOLATION
constexpr auto kIsAFolder = static_cast<NTSTATUS>(0xC00000BA);        // STATUS_FILE_IS_A_DIRECTORY
constexpr auto kNotAFolder = static_cast<NTSTATUS>(0xC0000103);       // STATUS_NOT_A_DIRECTORY
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool Missing(NTSTATUS status) {
    return status == kNotFound || status == kPathNotFound;
}

bool SetDeletion(HANDLE file, bool remove) {
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose) != 0;
}

// A file's attributes set by handle; 0 would leave them as they are, so none is FILE_ATTRIBUTE_NORMAL.
bool SetAttributes(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO info{};
    info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) != 0;
}

// A file opened and marked for deletion, deleted when its handle closes.
struct Marked {
    HANDLE handle;
    DWORD readOnlyCleared; // the attributes it had, when the read-only one was taken off to delete it
};

} // namespace

RecordedRemoval::RecordedRemoval(HANDLE folder, std::wstring folderPath, std::vector<std::string> skip)
    : root_(folder), rootPath_(WithoutTrailingSeparators(folderPath)) {
    for (const std::string& name : skip)
        skip_.push_back(zip::FoldedName(name));
}

RecordedRemoval::~RecordedRemoval() {
    CloseFolders(L"");
}

bool RecordedRemoval::Skipped(const std::string& name) const {
    return std::find(skip_.begin(), skip_.end(), zip::FoldedName(name)) != skip_.end();
}

std::wstring RecordedRemoval::FullPath(const std::vector<std::string>& parts, std::size_t count) const {
    std::wstring path = rootPath_;
    for (std::size_t i = 0; i < count; ++i)
        path += L"\\" + FromUtf8(parts[i]);
    return path;
}

RecordedRemoval::Walked RecordedRemoval::WalkToParent(const std::vector<std::string>& parts) {
    HANDLE parent = root_;
    std::wstring key;
    for (std::size_t level = 0; level + 1 < parts.size(); ++level) {
        const std::wstring name = FromUtf8(parts[level]);
        key += (level > 0 ? L"\\" : L"") + name;
        if (const auto known = open_.find(key); known != open_.end()) {
            parent = known->second;
            continue;
        }
        HANDLE opened = nullptr;
        const NTSTATUS status = zip::OpenIn(parent, name, FILE_LIST_DIRECTORY | FILE_TRAVERSE, kShareAll,
                                            FILE_OPEN, FILE_DIRECTORY_FILE, &opened);
        if (Missing(status)) return {Reach::Missing, nullptr};
        if (status == kNotAFolder) return {Reach::Link, nullptr}; // a file where a folder was: not ours
        if (!NT_SUCCESS(status)) return {Reach::Failed, nullptr};
        if (IsLinkInPlace(parent, opened, name, FullPath(parts, level + 1))) {
            CloseHandle(opened);
            return {Reach::Link, nullptr};
        }
        open_.emplace(key, opened);
        parent = opened;
    }
    return {Reach::Open, parent};
}

void RecordedRemoval::CloseFolders(const std::wstring& keyPrefix) {
    for (auto it = open_.begin(); it != open_.end();) {
        const std::wstring& key = it->first;
        const bool below =
            keyPrefix.empty() || key == keyPrefix ||
            (key.size() > keyPrefix.size() && key.compare(0, keyPrefix.size(), keyPrefix) == 0 &&
             key[keyPrefix.size()] == L'\\');
        if (!below) {
            ++it;
            continue;
        }
        CloseHandle(it->second);
        it = open_.erase(it);
    }
}

RecordedRemoval::FilesResult RecordedRemoval::RemoveFiles(const InstallRecord& record) {
    FilesResult result;
    std::vector<Marked> marked;
    for (const RecordEntry& entry : record.Entries()) {
        if (entry.folder || Skipped(entry.name)) continue;
        const std::vector<std::string> parts = zip::NameParts(entry.name);
        if (parts.empty()) continue;
        const Walked parent = WalkToParent(parts);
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
        HANDLE opened = nullptr;
        const NTSTATUS status = zip::OpenIn(parent.folder, FromUtf8(parts.back()),
                                            DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                                            FILE_OPEN, FILE_NON_DIRECTORY_FILE, &opened);
        if (Missing(status)) {
            ++result.removed;
            continue;
        }
        if (status == kIsAFolder) {
            result.notOurs.push_back(entry.name);
            continue;
        }
        if (status == kSharingViolation) {
            result.inUse.push_back(entry.name);
            continue;
        }
        if (!NT_SUCCESS(status)) {
            result.cannotRemove.push_back(entry.name);
            continue;
        }
        if (IsLinkInPlace(parent.folder, opened, FromUtf8(parts.back()), FullPath(parts, parts.size()))) {
            CloseHandle(opened);
            result.notOurs.push_back(entry.name);
            continue;
        }
        Marked file{opened, 0};
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(opened, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
            // A read-only file cannot be marked for deletion; the extraction sets the attribute from the
            // package.
            file.readOnlyCleared = info.dwFileAttributes;
            SetAttributes(opened, info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        }
        if (!SetDeletion(opened, true)) {
            // A program running from the file (the game), or a file mapped into one.
            const DWORD error = GetLastError();
            if (file.readOnlyCleared != 0) SetAttributes(opened, file.readOnlyCleared);
            CloseHandle(opened);
            (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? result.inUse
                                                                              : result.cannotRemove)
                .push_back(entry.name);
            continue;
        }
        marked.push_back(file);
    }

    const bool allMarked = result.inUse.empty() && result.cannotRemove.empty();
    for (const Marked& file : marked) {
        if (!allMarked) {
            SetDeletion(file.handle, false);
            if (file.readOnlyCleared != 0) SetAttributes(file.handle, file.readOnlyCleared);
        }
        CloseHandle(file.handle);
    }
    if (allMarked) result.removed += marked.size();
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
        std::wstring key;
        for (const std::string& part : parts)
            key += (key.empty() ? L"" : L"\\") + FromUtf8(part);
        // Nothing below it may stay open, or it would not go while it is.
        CloseFolders(key);
        const Walked parent = WalkToParent(parts);
        if (parent.reach == Reach::Missing) continue;
        if (parent.reach != Reach::Open) {
            (parent.reach == Reach::Link ? result.kept : result.cannotRemove).push_back(name);
            continue;
        }
        HANDLE opened = nullptr;
        const NTSTATUS status =
            zip::OpenIn(parent.folder, FromUtf8(parts.back()), DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                        FILE_OPEN, FILE_DIRECTORY_FILE, &opened);
        if (Missing(status)) continue;
        if (!NT_SUCCESS(status)) {
            (status == kNotAFolder ? result.kept : result.cannotRemove).push_back(name);
            continue;
        }
        if (IsLinkInPlace(parent.folder, opened, FromUtf8(parts.back()), FullPath(parts, parts.size())) ||
            !SetDeletion(opened, true)) {
            // Not empty (ERROR_DIR_NOT_EMPTY): it holds what the player or the game added.
            result.kept.push_back(name);
        }
        CloseHandle(opened);
    }
    CloseFolders(L"");
    return result;
}
