// The receiver of the extraction's progress reports during the installation (install_package.cpp).
#pragma once

#include "install/zip/zip_file.h"

// What the extraction reports to, by its original name: a class without fields whose method the reader is
// given. It shows the progress on the window (TForm1::ShowExtractionProgress).
class TMyZipProgress {
public:
    static void ZipProgress(const TZipFile& Sender, const std::filesystem::path& FileName, TZipHeader Header,
                            std::int64_t Position);
};
