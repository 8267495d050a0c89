// Extracts arbitrary bytes into a scratch folder three levels down a private tree and checks that
// nothing appeared anywhere in that tree outside the scratch folder.
#include "install/zip/zip_file.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Tree {
    fs::path root;
    fs::path target;
};

const Tree& ScratchTree() {
    static const Tree tree = [] {
        const fs::path root = fs::temp_directory_path() / ("valdera-zip-fuzz-" + std::to_string(::getpid()));
        const fs::path target = root / "a" / "b" / "install";
        fs::create_directories(target);
        return Tree{root, target};
    }();
    return tree;
}

// Only the chain root/a/b/install may exist outside the target.
void CheckNothingOutside(const Tree& tree) {
    for (auto it = fs::recursive_directory_iterator(tree.root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& p = it->path();
        if (p == tree.target) {
            it.disable_recursion_pending();
            continue;
        }
        if (p != tree.root / "a" && p != tree.root / "a" / "b") std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Tree& tree = ScratchTree();
    try {
        TZipFile::ExtractZipData({data, size}, tree.target);
    } catch (const EZipError&) {
    }
    CheckNothingOutside(tree);
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(tree.target)) {
        fs::permissions(item.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(item.path(), ec);
    }
    return 0;
}
