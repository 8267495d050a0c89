#include "app/failure_message.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Search {
    HWND found = nullptr;
};

// The box of this test's own main thread: other programs on the same Wine desktop may show theirs.
BOOL CALLBACK FindFailureBox(HWND window, LPARAM search) {
    wchar_t className[16] = {};
    wchar_t caption[32] = {};
    GetClassNameW(window, className, 16);
    GetWindowTextW(window, caption, 32);
    if (std::wstring(className) == L"#32770" && std::wstring(caption) == L"Informação") {
        reinterpret_cast<Search*>(search)->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND FailureBoxOf(DWORD thread) {
    Search search;
    EnumThreadWindows(thread, FindFailureBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK CollectText(HWND child, LPARAM texts) {
    wchar_t text[256] = {};
    GetWindowTextW(child, text, 256);
    reinterpret_cast<std::vector<std::wstring>*>(texts)->push_back(text);
    return TRUE;
}

TEST(FailureMessage, ShowsTheTextAndClosesItselfAfterItsTimeLimit) {
    std::atomic<bool> stop{false};
    std::atomic<bool> forcedClose{false};
    HWND box = nullptr;
    std::vector<std::wstring> texts;
    LONG_PTR style = 0;

    // Looks at the box from another thread, as the player sees it; closes it only if it outlives
    // every reasonable delay, so that a failing fallback cannot hang the test.
    const DWORD mainThread = GetCurrentThreadId();
    std::thread watcher([&] {
        const auto giveUp = Clock::now() + 20s;
        while (!stop && Clock::now() < giveUp) {
            HWND found = FailureBoxOf(mainThread);
            // The dialog is created hidden and filled in before it shows.
            if (found != nullptr && box == nullptr && IsWindowVisible(found)) {
                box = found;
                style = GetWindowLongPtrW(found, GWL_STYLE);
                EnumChildWindows(found, CollectText, reinterpret_cast<LPARAM>(&texts));
            }
            std::this_thread::sleep_for(20ms);
        }
        if (!stop) {
            forcedClose = true;
            HWND found = FailureBoxOf(mainThread);
            if (found != nullptr) PostMessageW(found, WM_COMMAND, IDOK, 0);
        }
    });

    const auto shown = Clock::now();
    ShowFailureMessage();
    const auto closedAfter = Clock::now() - shown;
    stop = true;
    watcher.join();

    EXPECT_FALSE(forcedClose) << "the box did not close by itself";
    ASSERT_NE(box, nullptr) << "no box with the caption Informação appeared";
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    bool textFound = false;
    for (const std::wstring& text : texts) {
        if (text == L"Falha ao efetuar download, tente novamente em alguns minutos!") textFound = true;
    }
    EXPECT_TRUE(textFound);
    // Closed by the time limit, not at once; the upper bound only catches a box that stays.
    EXPECT_GE(closedAfter, 3500ms);
    EXPECT_LT(closedAfter, 10s);
    EXPECT_FALSE(IsWindow(box));
}

} // namespace
