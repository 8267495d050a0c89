#include "tests/support/temporary_folder.h"

namespace testsupport {

// Read-only files go with their folder here, and remove_all does not follow links.
void RemoveTree(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace testsupport
