/*
 * Makes and recognises symbolic links through std::filesystem; is_symlink looks at the link
 * itself, so a dangling one counts too.
 */
#include "tests/install/zip/file_links.h"

namespace ziptest {

bool MakeLink(const std::filesystem::path& link, const std::filesystem::path& target) {
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return !error;
}

bool IsLink(const std::filesystem::path& path) {
    return std::filesystem::is_symlink(path);
}

bool SeesLinksToFiles() {
    return true;
}

} // namespace ziptest
