#include "tests/install/zip/file_links.h"

#include "tests/support/wine_unix.h"

#include <windows.h>

#include <string>

namespace ziptest {

using testsupport::AwaitExistence;
using testsupport::RunUnix;
using testsupport::UnixPath;
using testsupport::WidePath;

// CreateSymbolicLinkW reports success under Wine and makes nothing: the Unix "ln" makes the link, then a
// marker file that shows it is done (Wine hides a link to nothing from Windows programs).
bool MakeLink(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::filesystem::path marker = link;
    marker += L".made";
    const auto unixLink = UnixPath(link);
    const auto unixTarget = UnixPath(target);
    const auto unixMarker = UnixPath(marker);
    if (!unixLink || !unixTarget || !unixMarker) return false;
    const std::wstring script = L"ln -s '" + WidePath(*unixTarget) + L"' '" + WidePath(*unixLink) +
                                L"' && : > '" + WidePath(*unixMarker) + L"'";
    if (!RunUnix(L"/bin/sh -c \"" + script + L"\"") || !AwaitExistence(marker, true)) return false;
    ::DeleteFileW(marker.c_str());
    return true;
}

bool IsLink(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool SeesLinksToFiles() {
    return !UnixPath(std::filesystem::temp_directory_path());
}

} // namespace ziptest
