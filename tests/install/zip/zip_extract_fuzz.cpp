// Extracts arbitrary bytes into a scratch folder three levels down a private tree, with links planted in
// it that lead beside it, and checks that nothing appeared or changed anywhere in that tree outside the
// scratch folder.
#include "install/zip/zip_file.h"
#include "tests/support/temporary_folder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr char kKept[] = "keep";

struct Tree {
    Tree() {
        fs::create_directories(target);
        fs::create_directories(outside);
        std::ofstream(outsideFile, std::ios::binary) << kKept;
    }

    testsupport::TemporaryFolder folder{"valdera-zip-fuzz"};
    fs::path root = folder.Path();
    fs::path target = root / "a" / "b" / "install";
    fs::path outside = root / "a" / "b" / "outside"; // a folder a link in the target leads to; stays empty
    fs::path outsideFile =
        root / "a" / "b" / "outside.txt"; // a file a link in the target leads to; keeps kKept
};

const Tree& ScratchTree() {
    static const Tree tree;
    return tree;
}

// As someone who may write into the install folder would plant them; they outlive each run, since
// the reader never removes or replaces a link.
void PlantLinks(const Tree& tree) {
    if (!fs::is_symlink(tree.target / "sub")) fs::create_directory_symlink(tree.outside, tree.target / "sub");
    if (!fs::is_symlink(tree.target / "Jogar.exe"))
        fs::create_symlink(tree.outsideFile, tree.target / "Jogar.exe");
}

bool IsPlanted(const Tree& tree, const fs::directory_entry& item) {
    return item.is_symlink() &&
           (item.path() == tree.target / "sub" || item.path() == tree.target / "Jogar.exe");
}

// Only the chain root/a/b/install and the untouched link targets may exist outside the target.
void CheckNothingOutside(const Tree& tree) {
    for (auto it = fs::recursive_directory_iterator(tree.root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& p = it->path();
        if (p == tree.target) {
            it.disable_recursion_pending();
            continue;
        }
        if (p != tree.root / "a" && p != tree.root / "a" / "b" && p != tree.outside &&
            p != tree.outsideFile) {
            std::abort();
        }
    }
    if (!fs::is_empty(tree.outside) || fs::file_size(tree.outsideFile) != sizeof kKept - 1) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Tree& tree = ScratchTree();
    PlantLinks(tree);
    try {
        TZipFile::ExtractZipData({data, size}, tree.target);
    } catch (const EZipError&) {
    }
    CheckNothingOutside(tree);
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(tree.target)) {
        if (IsPlanted(tree, item)) continue;
        fs::permissions(item.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(item.path(), ec);
    }
    return 0;
}
