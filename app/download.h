// The download thread of the install (download.cpp, install_package.cpp). It does no work of its own: it
// hands the transfer to the main thread, which also runs the installation that follows it, and waits.
#pragma once

#include "app/local_archive.h"
#include "core/thread/thread.h"

#include <optional>

class TDownload : public TThread {
public:
    // Both run on the main thread, through the hand-over.
    void DownloadPackage();
    void InstallPackage();

protected:
    void Execute() override;

private:
    // Open from before the transfer's first byte until the program ends: the installation checks and
    // extracts what this one handle holds.
    std::optional<LocalArchive> archive_;
};
