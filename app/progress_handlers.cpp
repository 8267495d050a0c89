// While data arrives (the server check of part 1, the transfer of part 2): IdHTTP1's work events drive the
// bar, "Baixado %s de %s" and the percentage; while the transfer waits to reconnect, the status text says
// so.
#include "app/installer_state.h"
#include "app/main_window.h"
#include "core/decimal_separator.h"
#include "core/format_byte_size.h"
#include "core/progress.h"
#include "core/thread/thread.h"

#include <windows.h>

#include <string>

namespace {

// The look follows the transfer at most once in this many milliseconds: about two frames of a 60 Hz
// display, smooth to the eye, while each update costs a round of the window system.
constexpr std::uint64_t kProgressFrameMs = 30;

} // namespace

void TForm1::IdHTTP1WorkBegin(TIdHTTP&, TWorkMode AWorkMode, std::int64_t AWorkCountMax) {
    if (AWorkMode == wmRead) BeginTransferProgress(AWorkCountMax);
}

void TForm1::IdHTTP1Work(TIdHTTP&, TWorkMode AWorkMode, std::int64_t AWorkCount) {
    if (WorkShowsProgress(AWorkMode == wmRead, AWorkCount)) FollowTransferProgress(AWorkCount);
}

void TForm1::IdHTTP1WorkEnd(TIdHTTP&, TWorkMode AWorkMode) {
    if (AWorkMode == wmRead) EndTransferProgress();
}

void TForm1::BeginTransferProgress(std::int64_t size) {
    progressHeldBack_ = -1;
    ProgressBar1->SetMax(ProgressBarValue(size, ProgressBarShift(size)));
    DownloadSize = size;
}

void TForm1::FollowTransferProgress(std::int64_t count) {
    // A fast transfer reports every 32 KB block; updating the look for each costs more than the
    // transfer itself and no screen could show it. Reports within one frame of the last one shown are
    // held back: the look catches up with the next report shown, and at the latest when the body ends.
    const std::uint64_t now = GetTickCount64();
    if (count != DownloadSize && now - progressShownAt_ < kProgressFrameMs) {
        progressHeldBack_ = count;
        return;
    }
    progressShownAt_ = now;
    ShowDownloadProgress(count);
}

void TForm1::EndTransferProgress() {
    if (progressHeldBack_ >= 0) ShowDownloadProgress(progressHeldBack_);
}

void TForm1::ShowDownloadProgress(std::int64_t count) {
    progressHeldBack_ = -1;
    // Work events come on the main thread, where a queued step runs at once.
    TThread::Queue(nullptr, [this, count] {
        ProgressBar1->SetPosition(ProgressBarValue(count, ProgressBarShift(DownloadSize)));
        const wchar_t separator = DecimalSeparator();
        Label1->SetCaption(L"Baixado " + FormatByteSize(count, separator) + L" de " +
                           FormatByteSize(DownloadSize, separator));
        const std::wstring percentage = std::to_wstring(DownloadPercentage(count, DownloadSize)) + L"%";
        // Readers hear of the percentage when it changes, at most once per percent.
        if (percentage == Label2->Caption()) return;
        Label2->SetCaption(percentage);
        AccessibleValueChanged(progressPart_);
    });
}

void TForm1::ShowReconnectWait(int seconds) {
    Label1->SetCaption(L"Conexão perdida, tentando novamente em " + std::to_wstring(seconds) + L" s...");
}

void TForm1::ShowReconnecting() {
    Label1->SetCaption(L"Reconectando, aguarde...");
}
