#include "install/registration/folder_chain.h"

#include "base/folder_files.h"
#include "base/text.h"
#include "install/registration/install_folder_access.h"

#include <aclapi.h>
#include <sddl.h>

#include <system_error>

namespace {

// Listing, passing through and reading the access list: what the walk and the checks need.
constexpr ACCESS_MASK kLevelAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL | SYNCHRONIZE;
// Others may read and write inside a level held, but neither delete nor rename it while it is held.
constexpr ULONG kLevelShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// A level is created, when missing, once more after another process made it first.
constexpr int kCreateTries = 2;

[[noreturn]] void RaiseError(DWORD error) {
    throw std::system_error(static_cast<int>(error), std::system_category());
}

[[noreturn]] void RaiseStatus(NTSTATUS status) {
    RaiseError(static_cast<DWORD>(ErrorCodeOf(status)));
}

// One level inside `parent`: opened as the link itself unless `follow`, or created with `createWith`.
OpenedIn OpenLevel(HANDLE parent, const std::wstring& name, bool follow, PSECURITY_DESCRIPTOR createWith) {
    return OpenIn(parent, name, kLevelAccess, kLevelShare, createWith != nullptr ? FILE_CREATE : FILE_OPEN,
                  FILE_DIRECTORY_FILE, {.followLink = follow, .createWith = createWith});
}

// A link or junction: Windows shows it on the handle of the entry itself, Wine only to a query by path.
bool IsLink(HANDLE entry, const std::wstring& fullPath) {
    BY_HANDLE_FILE_INFORMATION info{};
    return (GetFileInformationByHandle(entry, &info) && IsReparsePoint(info.dwFileAttributes)) ||
           IsReparsePoint(GetFileAttributesW(fullPath.c_str()));
}

void Check(HANDLE level, const std::wstring& shown, bool container, const FolderRules& rules) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD result =
        GetSecurityInfo(level, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, nullptr, nullptr, &descriptor);
    if (result != ERROR_SUCCESS) {
        throw EFolderRefused(Utf8(shown) + ": its access list cannot be read (" +
                             std::system_category().message(static_cast<int>(result)) + ")");
    }
    const LocalPtr<void> owned(descriptor);
    const std::string others = container ? WhoElseMayReplaceWhatIsIn(descriptor, rules.trustedUsers)
                                         : WhoElseMayChange(descriptor, rules.trustedUsers);
    if (!others.empty()) throw EFolderRefused(Utf8(shown) + ": " + others);
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// A path that names its drive and its root, or a share. One relative to the current folder, or to a drive's
// current folder ("C:Jogos"), would lead wherever the program happened to be started.
bool IsFull(const std::wstring& path) {
    const bool drive = path.size() >= 3 && path[1] == L':' && IsSeparator(path[2]);
    return drive || (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]));
}

std::wstring FullPath(const std::wstring& path) {
    if (!IsFull(path)) RaiseError(ERROR_BAD_PATHNAME);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) RaiseError(GetLastError());
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

// The root ("C:\" or "\\server\share\") and the names below it.
std::pair<std::wstring, std::vector<std::wstring>> Split(const std::wstring& full) {
    std::size_t at = 0;
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') {
        at = 3;
    } else if (full.starts_with(L"\\\\") && !full.starts_with(L"\\\\?\\") && !full.starts_with(L"\\\\.\\")) {
        const std::size_t server = full.find(L'\\', 2);
        const std::size_t share = server == std::wstring::npos ? server : full.find(L'\\', server + 1);
        at = share == std::wstring::npos ? full.size() : share + 1;
    } else {
        RaiseError(ERROR_BAD_PATHNAME);
    }
    std::wstring root = full.substr(0, at);
    if (!root.ends_with(L'\\')) root += L'\\';
    std::vector<std::wstring> names;
    while (at < full.size()) {
        const std::size_t end = full.find(L'\\', at);
        const std::wstring name = full.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
        if (!name.empty()) names.push_back(name);
        if (end == std::wstring::npos) break;
        at = end + 1;
    }
    return {root, names};
}

} // namespace

FolderChain FolderChain::Hold(const std::wstring& path, const FolderRules& rules) {
    FolderChain chain;
    const auto [root, names] = Split(FullPath(path));
    chain.levels_.emplace_back(CreateFileW(root.c_str(), kLevelAccess, kLevelShare, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!chain.levels_.back().Valid()) RaiseError(GetLastError());
    // The root is a container, unless it is the folder asked for.
    Check(chain.Folder(), root, !names.empty(), rules);
    chain.path_ = root;

    std::size_t level = 0;
    std::vector<UniqueHandle> links; // held too: a link's own place cannot change while it is
    for (; level < names.size(); ++level) {
        const std::wstring shown = PathInFolder(chain.path_, names[level]);
        const bool container = level < rules.containers && level + 1 < names.size();
        OpenedIn opened = OpenLevel(chain.Folder(), names[level], false, nullptr);
        if (opened.status == kStatusNameNotFound) break;
        if (!NT_SUCCESS(opened.status)) RaiseStatus(opened.status);
        UniqueHandle entry = std::move(opened.handle);
        if (IsLink(entry.Get(), shown)) {
            // Whoever may change a link may point it elsewhere; the folder it leads to is checked as well.
            Check(entry.Get(), shown, container, rules);
            OpenedIn target = OpenLevel(chain.Folder(), names[level], true, nullptr);
            if (!NT_SUCCESS(target.status)) RaiseStatus(target.status);
            links.push_back(std::move(entry));
            entry = std::move(target.handle);
        }
        Check(entry.Get(), shown, container, rules);
        chain.levels_.push_back(std::move(entry));
        chain.path_ = shown;
    }

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (level < names.size() && !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                                    rules.accessForNew.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        RaiseError(GetLastError());
    }
    const LocalPtr<void> owned(descriptor);
    for (; level < names.size(); ++level) {
        const std::wstring shown = PathInFolder(chain.path_, names[level]);
        OpenedIn created = OpenLevel(chain.Folder(), names[level], false, descriptor);
        for (int tries = 1; created.status == kStatusNameCollision && tries < kCreateTries; ++tries) {
            // Made by another meanwhile: taken only if it passes as an existing level would.
            created = OpenLevel(chain.Folder(), names[level], false, nullptr);
            if (NT_SUCCESS(created.status)) {
                if (IsLink(created.handle.Get(), shown))
                    throw EFolderRefused(Utf8(shown) + ": a link made meanwhile");
                Check(created.handle.Get(), shown, false, rules);
            }
        }
        if (!NT_SUCCESS(created.status)) RaiseStatus(created.status);
        chain.levels_.push_back(std::move(created.handle));
        chain.path_ = shown;
    }
    for (UniqueHandle& link : links)
        chain.levels_.insert(chain.levels_.begin(), std::move(link));
    return chain;
}
