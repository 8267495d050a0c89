// The install's thread (download.cpp, install_package.cpp), by its original name, though it downloads
// nothing itself: it hands DownloadPackage to the window's thread and waits. There the package is fetched
// (DownloadPackage) and then installed (InstallPackage, whose work is InstallDownloadedPackage); a failure
// that comes back to the thread is shown on the window's thread, and ends the program.
#pragma once

#include "app/local_archive.h"
#include "core/thread/thread.h"
#include "install/registration/folder_chain.h"

#include <optional>

class TDownload : public TThread {
public:
    // `installFolder`: the install folder, checked, and held with every folder on its way until the program
    // ends.
    explicit TDownload(FolderChain installFolder) : installFolder_(std::move(installFolder)) {}

    // Both run on the window's thread, through the hand-over.
    void DownloadPackage();
    void InstallPackage();

protected:
    void Execute() override;

private:
    FolderChain installFolder_;
    // Open from before the transfer's first byte until the program ends: the installation checks and
    // extracts what this one handle holds.
    std::optional<LocalArchive> archive_;
};
