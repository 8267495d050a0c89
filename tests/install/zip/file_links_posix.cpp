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

// Read-only files go with their folder here, and remove_all does not follow links.
void RemoveTree(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace ziptest
