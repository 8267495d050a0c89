#include "install/launch/run_program.h"

#include "base/win32_owners.h"
#include "install/registration/desktop_user.h"

namespace {

constexpr DWORD kCreation = CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS;

STARTUPINFOW ShownNormally() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    return startup;
}

bool Started(BOOL created, const PROCESS_INFORMATION& started) {
    if (!created) return false;
    UniqueHandle process(started.hProcess);
    UniqueHandle thread(started.hThread);
    return true;
}

} // namespace

bool RunProgram(const std::wstring& program, const std::wstring& workingFolder) {
    try {
        STARTUPINFOW startup = ShownNormally();
        // The process start may write into the command line, so it gets a buffer of its own.
        std::wstring commandLine = L"\"" + program + L"\"";
        PROCESS_INFORMATION started{};
        if (!RunsElevated()) {
            return Started(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                          kCreation, nullptr, workingFolder.c_str(), &startup, &started),
                           started);
        }
        // Elevated, this process's own rights are an administrator's: the launcher and every program it
        // starts would have them. It runs as the desktop's user instead, or not at all (the desktop
        // shortcut starts it then).
        const UniqueHandle token = DesktopUserToken();
        if (!token.Valid()) return false;
        // The desktop user's own environment (their profile folders), not the elevating account's.
        EnvironmentBlock environment;
        // Nothing is written to it on failure, and none is passed then.
        if (!CreateEnvironmentBlock(environment.Put(), token.Get(), FALSE)) environment.Release();
        const DWORD creation = kCreation | (environment.Get() != nullptr ? CREATE_UNICODE_ENVIRONMENT : 0);
        return Started(CreateProcessWithTokenW(token.Get(), 0, program.c_str(), commandLine.data(), creation,
                                               environment.Get(), workingFolder.c_str(), &startup, &started),
                       started);
    } catch (...) {
        return false;
    }
}
