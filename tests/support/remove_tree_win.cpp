#include "tests/support/temporary_folder.h"
#include "tests/support/wine_unix.h"

namespace testsupport {

// Under Wine a linked folder looks like any folder to std::filesystem, which would walk into it: the
// Unix "rm" removes links as links.
void RemoveTree(const std::filesystem::path& folder) {
    std::error_code ignored;
    if (!std::filesystem::exists(folder, ignored)) return;
    if (const auto unixFolder = UnixPath(folder)) {
        if (RunUnix(L"/bin/rm -rf \"" + WidePath(*unixFolder) + L"\"")) AwaitExistence(folder, false);
        return;
    }
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(folder, ignored);
}

} // namespace testsupport
