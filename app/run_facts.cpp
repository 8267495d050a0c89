/*
 * Collects facts about the build and the machine as text for the run's log. LogRunFacts needs no
 * window, so the DPI has its own call, LogDisplay, for when a window handle exists. A failed query
 * does not stop the run: the version reads "unknown", the elevation "not elevated".
 */
#include "app/run_facts.h"

#include "app/installer_state.h"
#include "base/text.h"
#include "ui/dpi.h"

#include "build_config.h"

#include <string>

extern "C" LONG NTAPI RtlGetVersion(PRTL_OSVERSIONINFOW version);

namespace {

// The version as Windows knows it, not as an old manifest would make GetVersionEx pretend.
std::string WindowsVersion() {
    RTL_OSVERSIONINFOW version{};
    // RtlGetVersion tells from this size which structure it was given, so it is set before the
    // call.
    version.dwOSVersionInfoSize = sizeof version;
    if (RtlGetVersion(&version) != 0) return "unknown";
    std::string text = std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) +
                       "." + std::to_string(version.dwBuildNumber);
    // Wine says so, which explains much.
    using WineVersion = const char*(CDECL*)();
    // Wine's ntdll exports wine_get_version; on Windows the lookup gives null and the text stays
    // as, say, "10.0.19045".
    if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"))
        if (const auto wine = reinterpret_cast<WineVersion>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version"))))
            text += std::string(" (Wine ") + wine() + ")";
    return text;
}

bool Elevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                          elevation.TokenIsElevated;
    CloseHandle(token);
    return elevated;
}

} // namespace

void LogRunFacts(RunLog& log, std::wstring_view commandLine) {
    // The pointer size gives the installer's own bitness, not that of Windows.
    log.Line("Valdera QX installer " + Utf8(VALDERA_DISPLAY_VERSION) +
             (sizeof(void*) == 8 ? " (64-bit)" : " (32-bit)"));
    log.Line(std::string("build: server ") + Utf8(ServerBaseUrl) + ", minimum package release " +
             std::to_string(VALDERA_MINIMUM_RELEASE) +
             (VALDERA_THROWAWAY_KEY ? ", TEST BUILD with a throwaway key" : ", the publisher's key"));
    log.Line("Windows " + WindowsVersion() + (Elevated() ? ", elevated" : ", not elevated"));
    log.Line("command line: " + Utf8(commandLine));
}

void LogDisplay(RunLog& log, HWND window) {
    // A window lying on no display counts as on the primary one.
    log.Line("display: " + std::to_string(MonitorDpi(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY))) +
             " DPI");
}
