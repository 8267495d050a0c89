// What the window shows while data arrives: the bar, "Baixado %s de %s" and the percentage.
#include "app/installer_state.h"
#include "core/decimal_separator_win.h"
#include "core/format_byte_size.h"
#include "core/progress.h"
#include "core/thread/thread.h"
#include "ui/main_window.h"

#include <string>

void TForm1::IdHTTP1WorkBegin(TIdHTTP&, TWorkMode AWorkMode, std::int64_t AWorkCountMax) {
    if (AWorkMode != wmRead) return;
    ProgressBar1->SetMax(ProgressBarValue(AWorkCountMax, ProgressBarShift(AWorkCountMax)));
    DownloadSize = AWorkCountMax;
}

void TForm1::IdHTTP1Work(TIdHTTP&, TWorkMode AWorkMode, std::int64_t AWorkCount) {
    if (!WorkShowsProgress(AWorkMode == wmRead, AWorkCount)) return;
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
