#include "uninstaller/self_removal.h"

#include "base/win32_owners.h"
#include "uninstaller/uninstall.h"

#include <cstdlib>
#include <cwchar>
#include <vector>

namespace {

constexpr wchar_t kSecondPhaseSwitch[] = L"/segunda-fase";
constexpr wchar_t kQuietSwitch[] = L"/S";
constexpr wchar_t kTemporaryPrefix[] = L"vqx";

std::wstring OwnPath() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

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

// A copy of this program in the temporary folder, open so that it is deleted once every handle of it has
// closed; the handle is inheritable. Invalid when it cannot be made (the copy is gone then too).
UniqueHandle TemporaryCopy(std::wstring& path) {
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t name[MAX_PATH + 1] = {};
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, kTemporaryPrefix, 0, name) == 0) {
        return UniqueHandle();
    }
    path = name;
    if (!CopyFileW(OwnPath().c_str(), name, FALSE)) {
        DeleteFileW(name);
        return UniqueHandle();
    }
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    // Read and delete sharing: the system opens the file again to run it.
    UniqueHandle copy(CreateFileW(name, GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  &inherited, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!copy.Valid()) DeleteFileW(name);
    return copy;
}

} // namespace

std::optional<SecondPhase> SecondPhaseArguments(int argc, wchar_t** argv) {
    if (argc < 5 || std::wcscmp(argv[1], kSecondPhaseSwitch) != 0) return std::nullopt;
    SecondPhase phase{HandleFrom(argv[2]), HandleFrom(argv[3]), argv[argc - 1], false};
    for (int i = 4; i < argc - 1; ++i)
        if (_wcsicmp(argv[i], kQuietSwitch) == 0) phase.quiet = true;
    return phase;
}

int RunSecondPhase(const std::wstring& folder, bool quiet, LogSink& log) {
    std::wstring copyPath;
    const UniqueHandle copy = TemporaryCopy(copyPath);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    HANDLE self = nullptr;
    if (!copy.Valid() || !CreatePipe(&readEnd, &writeEnd, &inherited, 0))
        return Uninstall(folder, quiet, log);
    const UniqueHandle verdictIn(readEnd);
    UniqueHandle verdictOut(writeEnd);
    SetHandleInformation(verdictIn.Get(), HANDLE_FLAG_INHERIT, 0);
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE,
                         TRUE, 0)) {
        return Uninstall(folder, quiet, log);
    }
    const UniqueHandle selfForChild(self);

    std::wstring commandLine = Quoted(copyPath) + L" " + kSecondPhaseSwitch + L" " + HandleText(self) + L" " +
                               HandleText(verdictOut.Get()) + L" " + (quiet ? kQuietSwitch : L"-") + L" " +
                               Quoted(folder);
    // The second phase works from the temporary folder: a program's current folder cannot be deleted.
    wchar_t temporaryFolder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temporaryFolder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(copyPath.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        temporaryFolder, &startup, &started)) {
        return Uninstall(folder, quiet, log);
    }
    CloseHandle(started.hThread);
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

void EndSecondPhase(const SecondPhase& phase, int code, bool removeOriginal) {
    const DWORD verdict = static_cast<DWORD>(code);
    DWORD written = 0;
    WriteFile(phase.verdict, &verdict, sizeof verdict, &written, nullptr);
    CloseHandle(phase.verdict);
    WaitForSingleObject(phase.firstPhase, INFINITE);
    CloseHandle(phase.firstPhase);
    if (!removeOriginal) return;
    DeleteFileW((phase.folder + L"\\" + kUninstallerFileName).c_str());
    // The folder only when empty, and never through a link the player chose as the install folder: removing
    // a link to a folder would not look inside it.
    const DWORD attributes = GetFileAttributesW(phase.folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveDirectoryW(phase.folder.c_str());
    }
}
