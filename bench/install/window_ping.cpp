// Pings the installer's window from another process of the same Wine session, as the system does to
// tell whether a window still responds, and records the longest wait for an answer in each phase of
// the install. A watcher thread tells the phase, every few milliseconds whether the installer answers
// or not: the progress bar shown (transfer; the archive is sized in advance, so its size tells
// nothing), the bar hidden and the archive alone (verify), other files beside the archive (extract),
// the archive gone (finish).
//
//   window_ping FOLDER
//
// Prints "pinging" once the window is found, then pings every 20 ms until the window is gone and
// prints one line per phase seen: "phase NAME max_ms=M pings=N from_ms=T" (T: when the phase was
// first seen, counted from the "pinging" line), the longest waits as "wait at_ms=T ms=M phases=A..B",
// and "overall max_ms=M pings=N".
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>

namespace {

// The installer's window class, found whatever its title (the build chooses that: "Form1", or a warning for a
// build without the publisher's key, as the benchmark's is).
constexpr wchar_t kFormClass[] = L"ValderaForm";
constexpr wchar_t kArchiveName[] = L"Cliente.zip";
constexpr DWORD kPingInterval = 20;        // ms between an answer and the next ping
constexpr DWORD kWatchInterval = 5;        // ms between two looks at the phase
constexpr UINT kAnswerLimit = 10 * 60'000; // a wait longer than this is a hang, not a slow answer
constexpr DWORD kFindLimit = 60'000;       // ms to wait for the window to appear
constexpr std::size_t kWaitsShown = 5;

enum Phase { kStart, kTransfer, kVerify, kExtract, kFinish, kPhaseCount };
constexpr std::array<const char*, kPhaseCount> kPhaseNames = {"start", "transfer", "verify", "extract",
                                                              "finish"};

struct FindCloser {
    HANDLE handle;
    ~FindCloser() {
        if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
    }
};

class Clock {
public:
    Clock() {
        QueryPerformanceFrequency(&frequency_);
        QueryPerformanceCounter(&start_);
    }
    double Milliseconds() const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return 1000.0 * static_cast<double>(now.QuadPart - start_.QuadPart) /
               static_cast<double>(frequency_.QuadPart);
    }

private:
    LARGE_INTEGER frequency_, start_;
};

Phase CurrentPhase(HWND window, const std::wstring& folder) {
    const HWND bar = FindWindowExW(window, nullptr, PROGRESS_CLASSW, nullptr);
    bool archive = false, others = false;
    WIN32_FIND_DATAW entry;
    FindCloser find{FindFirstFileW((folder + L"\\*").c_str(), &entry)};
    if (find.handle != INVALID_HANDLE_VALUE) {
        do {
            if (!wcscmp(entry.cFileName, L".") || !wcscmp(entry.cFileName, L"..")) continue;
            if (!_wcsicmp(entry.cFileName, kArchiveName))
                archive = true;
            else
                others = true;
        } while (FindNextFileW(find.handle, &entry));
    }
    if (!archive) return others ? kFinish : kStart;
    if (others) return kExtract;
    return bar && IsWindowVisible(bar) ? kTransfer : kVerify;
}

HWND WaitForWindow() {
    const ULONGLONG deadline = GetTickCount64() + kFindLimit;
    while (GetTickCount64() < deadline) {
        if (HWND window = FindWindowW(kFormClass, nullptr)) return window;
        Sleep(50);
    }
    return nullptr;
}

// Phases only move forward; the watcher keeps the furthest one seen and when each was first seen.
class PhaseWatcher {
public:
    PhaseWatcher(HWND window, std::wstring folder, const Clock& clock)
        : window_(window), folder_(std::move(folder)), clock_(clock) {
        for (auto& time : firstSeen_)
            time = -1;
        thread_ = std::thread([this] { Watch(); });
    }
    ~PhaseWatcher() {
        stop_ = true;
        thread_.join();
    }
    Phase Current() const { return current_; }
    double FirstSeen(Phase phase) const { return firstSeen_[phase]; }

private:
    void Watch() {
        while (!stop_) {
            const Phase seen = CurrentPhase(window_, folder_);
            if (seen > current_) {
                firstSeen_[seen] = clock_.Milliseconds();
                current_ = seen;
            }
            Sleep(kWatchInterval);
        }
    }

    HWND window_;
    std::wstring folder_;
    const Clock& clock_;
    std::array<std::atomic<double>, kPhaseCount> firstSeen_;
    std::atomic<Phase> current_{kStart};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: window_ping FOLDER\n", stderr);
        return 2;
    }
    const HWND window = WaitForWindow();
    if (!window) {
        std::fputs("window_ping: the installer's window did not appear\n", stderr);
        return 1;
    }
    const Clock clock;
    std::puts("pinging");
    std::fflush(stdout);

    struct Wait {
        double at, waited;
        Phase before, after;
    };
    std::array<Wait, kWaitsShown> longestWaits{};
    std::array<double, kPhaseCount> longest{};
    std::array<long, kPhaseCount> pings{};
    double overall = 0;
    long total = 0;
    {
        PhaseWatcher watcher(window, argv[1], clock);
        for (;;) {
            const Phase before = watcher.Current();
            const double start = clock.Milliseconds();
            DWORD_PTR result = 0;
            const LRESULT answered =
                SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerLimit, &result);
            const double waited = clock.Milliseconds() - start;
            // A wait that spans phases counts for each; the last one, cut short by the end of the
            // installer, still counts: the window stood there unanswered until it went.
            const Phase after = watcher.Current();
            for (int phase = before; phase <= after; ++phase)
                longest[phase] = std::max(longest[phase], waited);
            ++pings[before];
            overall = std::max(overall, waited);
            ++total;
            auto shortest =
                std::min_element(longestWaits.begin(), longestWaits.end(),
                                 [](const Wait& a, const Wait& b) { return a.waited < b.waited; });
            if (waited > shortest->waited) *shortest = {start, waited, before, after};
            if (!answered && !IsWindow(window)) break;
            Sleep(kPingInterval);
        }
        for (int phase = 0; phase < kPhaseCount; ++phase) {
            const double firstSeen = phase == kStart ? 0.0 : watcher.FirstSeen(static_cast<Phase>(phase));
            if (firstSeen < 0) continue;
            std::printf("phase %s max_ms=%.1f pings=%ld from_ms=%.1f\n", kPhaseNames[phase], longest[phase],
                        pings[phase], firstSeen);
        }
    }
    std::sort(longestWaits.begin(), longestWaits.end(),
              [](const Wait& a, const Wait& b) { return a.at < b.at; });
    for (const Wait& wait : longestWaits) {
        if (wait.waited > 0)
            std::printf("wait at_ms=%.1f ms=%.1f phases=%s..%s\n", wait.at, wait.waited,
                        kPhaseNames[wait.before], kPhaseNames[wait.after]);
    }
    std::printf("overall max_ms=%.1f pings=%ld\n", overall, total);
    return 0;
}
