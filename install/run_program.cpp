/*
 * Starts a program and lets go of it at once; a failure to build the command line becomes false
 * just as a refused start does.
 */
#include "install/run_program.h"

#include "base/win32_owners.h"

bool RunProgram(const std::wstring& program, const std::wstring& workingFolder) {
    try {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOW;
        // CreateProcessW may write into the command line, so it gets a buffer of its own.
        std::wstring commandLine = L"\"" + program + L"\"";
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                            CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS, nullptr, workingFolder.c_str(),
                            &startup, &started)) {
            return false;
        }
        // Both handles belong to this process and are closed on return, which does not end the
        // program started.
        UniqueHandle process(started.hProcess);
        UniqueHandle thread(started.hThread);
        return true;
    } catch (...) {
        return false;
    }
}
