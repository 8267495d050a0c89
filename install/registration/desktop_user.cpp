#include "install/registration/desktop_user.h"

#include <sddl.h>

#include <memory>

namespace {

// What starting a process with a token asks of it (CreateProcessWithTokenW's documentation).
constexpr DWORD kStartingAccess =
    TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID;

UniqueHandle OwnToken() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    return UniqueHandle(token);
}

UniqueHandle PrimaryCopy(HANDLE token) {
    HANDLE primary = nullptr;
    if (!DuplicateTokenEx(token, kStartingAccess, nullptr, SecurityImpersonation, TokenPrimary, &primary))
        return {};
    return UniqueHandle(primary);
}

// The shell of this desktop runs as the user who signed in to it, with their ordinary rights (unelevated
// while UAC is on). Opening it needs nothing more than an elevated process has over its own user's
// processes; another account's shell may refuse, and then there is no shell token.
UniqueHandle ShellToken() {
    const HWND shell = GetShellWindow();
    if (shell == nullptr) return {};
    DWORD processId = 0;
    GetWindowThreadProcessId(shell, &processId);
    if (processId == 0) return {};
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process.Valid()) return {};
    HANDLE token = nullptr;
    if (!OpenProcessToken(process.Get(), TOKEN_QUERY | TOKEN_DUPLICATE, &token)) return {};
    const UniqueHandle shellToken(token);
    return PrimaryCopy(shellToken.Get());
}

// The unelevated token UAC linked to this one at sign-in. Windows hands it to a process without the
// trusted computing base privilege at identification level only, which starts nothing: the copy then
// fails and there is no token, never an elevated one.
UniqueHandle LinkedToken() {
    const UniqueHandle own = OwnToken();
    TOKEN_ELEVATION_TYPE type{};
    DWORD size = 0;
    if (!own.Valid() || !GetTokenInformation(own.Get(), TokenElevationType, &type, sizeof type, &size) ||
        type != TokenElevationTypeFull) {
        return {};
    }
    TOKEN_LINKED_TOKEN linked{};
    if (!GetTokenInformation(own.Get(), TokenLinkedToken, &linked, sizeof linked, &size)) return {};
    const UniqueHandle linkedToken(linked.LinkedToken);
    return PrimaryCopy(linkedToken.Get());
}

std::wstring TokenUserSid(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    auto buffer = std::make_unique<unsigned char[]>(size);
    if (!GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) return {};
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) return {};
    const LocalPtr<wchar_t> owned(text);
    return text;
}

} // namespace

bool RunsElevated() {
    const UniqueHandle own = OwnToken();
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return own.Valid() &&
           GetTokenInformation(own.Get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

UniqueHandle DesktopUserToken() {
    UniqueHandle token = ShellToken();
    if (!token.Valid()) token = LinkedToken();
    return token;
}

std::wstring InstallingUserSid() {
    if (RunsElevated()) {
        const UniqueHandle shell = ShellToken();
        if (shell.Valid()) {
            std::wstring user = TokenUserSid(shell.Get());
            if (!user.empty()) return user;
        }
    }
    return ProcessUserSid();
}

std::wstring ProcessUserSid() {
    const UniqueHandle own = OwnToken();
    return own.Valid() ? TokenUserSid(own.Get()) : std::wstring();
}
