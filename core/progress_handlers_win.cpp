// What the window shows while data arrives: the bar, "Baixado %s de %s" and the percentage.
#include "app/installer_state.h"
#include "core/decimal_separator_win.h"
#include "core/format_byte_size.h"
#include "core/progress.h"
#include "core/thread/thread.h"
#include "ui/main_window.h"

#include <windows.h>

#include <string>

namespace {

// Reports that come faster than this are left off the look, all but the last one of the transfer: the
// screen could not show them, and a repaint for every block of a fast transfer costs more than the
// transfer itself.
constexpr std::uint64_t kProgressFrameMs = 30;

} // namespace

void TForm1::IdHTTP1WorkBegin(TIdHTTP&, TWorkMode AWorkMode, std::int64_t AWorkCountMax) {
    if (AWorkMode != wmRead) return;
    ProgressBar1->SetMax(ProgressBarValue(AWorkCountMax, ProgressBarShift(AWorkCountMax)));
    DownloadSize = AWorkCountMax;
}

void TForm1::IdHTTP1Work(TIdHTTP&, TWorkMode AWorkMode, std::int64_t AWorkCount) {
    if (!WorkShowsProgress(AWorkMode == wmRead, AWorkCount)) return;
    const std::uint64_t now = GetTickCount64();
    if (AWorkCount != DownloadSize && now - ProgressShownAt < kProgressFrameMs) return;
    ProgressShownAt = now;
    // Work events come on the main thread, where a queued step runs at once.
    TThread::Queue(nullptr, [this, AWorkCount] {
        ProgressBar1->SetPosition(ProgressBarValue(AWorkCount, ProgressBarShift(DownloadSize)));
        const wchar_t separator = DecimalSeparator();
        Label1->SetCaption(L"Baixado " + FormatByteSize(AWorkCount, separator) + L" de " +
                           FormatByteSize(DownloadSize, separator));
        Label2->SetCaption(std::to_wstring(DownloadPercentage(AWorkCount, DownloadSize)) + L"%");
    });
}

void TForm1::IdHTTP1WorkEnd(TIdHTTP&, TWorkMode) {}
