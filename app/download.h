// The download thread of the install (download.cpp, install_package.cpp). It does no work of its own: it
// hands the transfer to the main thread, which also runs the installation that follows it, and waits.
#pragma once

#include "core/thread/thread.h"

#include <string>

class TDownload : public TThread {
public:
    // Both run on the main thread, through the hand-over.
    void DownloadPackage();
    void InstallPackage();

protected:
    void Execute() override;

private:
    // The package the transfer asked for: the archive must carry the publisher's signature under its name.
    std::wstring requestedPackage_;
};
