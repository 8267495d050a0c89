// While the archive is extracted (part 3): the extraction's progress reports keep the window served.
#include "app/zip_progress.h"

#include "app/main_window.h"

void TMyZipProgress::ZipProgress(const TZipFile&, const std::filesystem::path&, TZipHeader Header,
                                 std::int64_t Position) {
    Form1->ShowExtractionProgress(Header.UncompressedSize, Position);
}

void TForm1::ShowExtractionProgress(std::int64_t entrySize, std::int64_t position) {
    TProgressBar& bar = *ProgressBar1;
    if (bar.Max() == 0) bar.SetMax(static_cast<std::int32_t>(entrySize));
    bar.SetPosition(static_cast<std::int32_t>(position));
    // The extraction runs on the main thread: this is where the window is served between blocks, as
    // often as anyone could tell and no more, since a report comes for every 64 KiB and every file.
    Application().ProcessMessagesWhenDue();
}
