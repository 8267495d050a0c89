#include "uninstaller/self_removal.h"

#include "base/folder_files.h"
#include "base/text.h"
#include "base/win32_owners.h"
#include "install/registration/installation_names.h"
#include "install/registration/record_file.h"
#include "install/registration/uninstall_entry.h"
#include "uninstaller/uninstall.h"

#include <sddl.h>

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <vector>

namespace {

constexpr wchar_t kSecondPhaseSwitch[] = L"/segunda-fase";
constexpr wchar_t kQuietSwitch[] = L"/S";
constexpr wchar_t kTemporaryPrefix[] = L"vqx";
// An administrator's copy's folder: full control for SYSTEM and Administrators alone, nothing inherited
// from the system's temporary folder (where Users may create files and folders).
constexpr wchar_t kCopyFolderAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
// Names tried for that folder before giving up: another program may hold one a moment before.
constexpr int kCopyFolderTries = 16;
// The second phase's arguments: the switch, two handles, quiet or not, and the two folders.
constexpr int kSecondPhaseArguments = 7;

// One argument as CommandLineToArgvW reads it back: quoted, with the backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& text) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring HandleText(HANDLE handle) {
    return std::to_wstring(reinterpret_cast<std::uintptr_t>(handle));
}

HANDLE HandleFrom(const wchar_t* text) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(text, nullptr, 10)));
}

// This program's bytes, read through one handle; empty when they cannot be read.
std::vector<char> OwnBytes() {
    const UniqueHandle file(CreateFileW(ProgramPath().c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                        nullptr));
    LARGE_INTEGER size{};
    if (!file.Valid() || !GetFileSizeEx(file.Get(), &size)) return {};
    std::vector<char> bytes(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    if (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
        read != bytes.size()) {
        return {};
    }
    return bytes;
}

// True when `file` holds exactly `bytes`, read from its start.
bool Holds(HANDLE file, const std::vector<char>& bytes) {
    LARGE_INTEGER start{};
    LARGE_INTEGER size{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !GetFileSizeEx(file, &size) ||
        static_cast<std::uint64_t>(size.QuadPart) != bytes.size()) {
        return false;
    }
    std::vector<char> read(bytes.size());
    DWORD count = 0;
    return ReadFile(file, read.data(), static_cast<DWORD>(read.size()), &count, nullptr) &&
           count == read.size() && read == bytes;
}

// A folder of its own for an administrator's copy, in the system's temporary folder; empty when none can
// be made. Its removal, once the copy is gone, is left to the next restart.
std::wstring NewProtectedFolder() {
    wchar_t windows[MAX_PATH + 1] = {};
    if (GetWindowsDirectoryW(windows, MAX_PATH + 1) == 0) return {};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kCopyFolderAccess, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return {};
    }
    const LocalPtr<void> owned(descriptor);
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    for (int attempt = 0; attempt < kCopyFolderTries; ++attempt) {
        const std::wstring folder = std::wstring(windows) + L"\\Temp\\" + kTemporaryPrefix +
                                    std::to_wstring(GetCurrentProcessId()) + L"-" +
                                    std::to_wstring(GetTickCount64() + static_cast<ULONGLONG>(attempt));
        // Only a folder made here, now, with this access list: never one found in place.
        if (CreateDirectoryW(folder.c_str(), &security)) {
            MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
            return folder;
        }
    }
    return {};
}

// A copy of this program, checked and held so that it cannot change before it is started, and deleted
// once every handle of it has closed; the handle is inheritable. Invalid when it cannot be made (the copy
// is gone then too).
UniqueHandle TemporaryCopy(const Installation& installation, std::wstring& path) {
    const std::vector<char> bytes = OwnBytes();
    if (bytes.empty()) return UniqueHandle();
    wchar_t name[MAX_PATH + 1] = {};
    if (installation.Apart() && RunsAsAdministrator()) {
        const std::wstring folder = NewProtectedFolder();
        if (folder.empty()) return UniqueHandle();
        path = PathInFolder(folder, kUninstallerFileName);
    } else {
        wchar_t folder[MAX_PATH + 1] = {};
        if (GetTempPathW(MAX_PATH + 1, folder) == 0 ||
            GetTempFileNameW(folder, kTemporaryPrefix, 0, name) == 0)
            return UniqueHandle();
        path = name;
    }
    {
        // Written and checked through one handle that shares nothing but reading.
        const UniqueHandle written(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                               nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD count = 0;
        const bool good =
            written.Valid() &&
            WriteFile(written.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) &&
            count == bytes.size() && Holds(written.Get(), bytes);
        if (!good) {
            DeleteFileW(path.c_str());
            return UniqueHandle();
        }
    }
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    // Sharing only reading: until the second phase ends, nobody writes, renames or deletes it, and the
    // system's own opening to run it, which shares deleting, is the one that can come in.
    UniqueHandle copy(CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, &inherited,
                                  OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!copy.Valid()) {
        DeleteFileW(path.c_str());
        return UniqueHandle();
    }
    // The file to be started is the one checked, through the handle that holds it.
    if (!Holds(copy.Get(), bytes)) return UniqueHandle();
    return copy;
}

// Deletes `name` in the folder at `folderPath` through the folder's handle, never what a link in its place
// names; a folder goes only when empty.
void DeleteIn(const std::wstring& folderPath, const std::wstring& name, bool folder) {
    const UniqueHandle parent = OpenFolderForWork(folderPath);
    if (!parent.Valid()) return;
    OpenedIn entry = OpenIn(parent.Get(), name, DELETE | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                            folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE);
    if (!NT_SUCCESS(entry.status)) return;
    if (IsLinkInPlace(parent.Get(), entry.handle.Get(), name, PathInFolder(folderPath, name))) return;
    DeleteByHandle(std::move(entry.handle));
}

// Removes the folder at `path` through its parent's handle when it is empty.
void RemoveIfEmpty(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L'\\');
    if (separator == std::wstring::npos || separator + 1 == path.size()) return;
    const std::wstring parent = path.substr(0, separator);
    DeleteIn(parent.ends_with(L':') ? parent + L"\\" : parent, path.substr(separator + 1), true);
}

} // namespace

std::optional<SecondPhase> SecondPhaseArguments(int argc, wchar_t** argv) {
    if (argc != kSecondPhaseArguments || std::wcscmp(argv[1], kSecondPhaseSwitch) != 0) return std::nullopt;
    return SecondPhase{UniqueHandle(HandleFrom(argv[2])), UniqueHandle(HandleFrom(argv[3])),
                       Installation{argv[5], argv[6]}, _wcsicmp(argv[4], kQuietSwitch) == 0};
}

int RunSecondPhase(const Installation& installation, bool quiet, LogSink& log) {
    std::wstring copyPath;
    const UniqueHandle copy = TemporaryCopy(installation, copyPath);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    HANDLE self = nullptr;
    if (!copy.Valid() || !CreatePipe(&readEnd, &writeEnd, &inherited, 0))
        return Uninstall(installation, quiet, log);
    const UniqueHandle verdictIn(readEnd);
    UniqueHandle verdictOut(writeEnd);
    SetHandleInformation(verdictIn.Get(), HANDLE_FLAG_INHERIT, 0);
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE,
                         TRUE, 0)) {
        return Uninstall(installation, quiet, log);
    }
    const UniqueHandle selfForChild(self);

    std::wstring commandLine = Quoted(copyPath) + L" " + kSecondPhaseSwitch + L" " + HandleText(self) + L" " +
                               HandleText(verdictOut.Get()) + L" " + (quiet ? kQuietSwitch : L"-") + L" " +
                               Quoted(installation.folder) + L" " + Quoted(installation.uninstallerFolder);
    // The second phase works from the temporary folder: a program's current folder cannot be deleted.
    const std::wstring workingFolder = copyPath.substr(0, copyPath.find_last_of(L'\\') + 1);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(copyPath.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        workingFolder.c_str(), &startup, &started)) {
        return Uninstall(installation, quiet, log);
    }
    const UniqueHandle thread(started.hThread);
    const UniqueHandle secondPhase(started.hProcess);
    // Only the second phase holds the pipe's writing end now: when it ends without a verdict, the read fails.
    verdictOut = UniqueHandle();

    DWORD code = kNotUninstalled;
    DWORD read = 0;
    if (!ReadFile(verdictIn.Get(), &code, sizeof code, &read, nullptr) || read != sizeof code) {
        code = kNotUninstalled;
    }
    return static_cast<int>(code);
}

void EndSecondPhase(SecondPhase phase, int code, bool removeOriginal) {
    const DWORD verdict = static_cast<DWORD>(code);
    DWORD written = 0;
    WriteFile(phase.verdict.Get(), &verdict, sizeof verdict, &written, nullptr);
    phase.verdict.Close();
    WaitForSingleObject(phase.firstPhase.Get(), INFINITE);
    phase.firstPhase.Close();
    if (!removeOriginal) return;
    const Installation& installation = phase.installation;
    DeleteIn(installation.uninstallerFolder, kUninstallerFileName, false);
    // The folders only when empty, and never through a link the player chose as the install folder:
    // removing a link to a folder would not look inside it.
    RemoveIfEmpty(installation.uninstallerFolder);
    if (!installation.Apart()) return;
    // The protected folder's parent ("Valdera QX" in ProgramData), and the install folder.
    RemoveIfEmpty(
        installation.uninstallerFolder.substr(0, installation.uninstallerFolder.find_last_of(L'\\')));
    if (!installation.folder.empty()) RemoveIfEmpty(installation.folder);
}
