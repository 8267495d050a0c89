#pragma once

#include "install/zip/zip_fs.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace zip {

// A file or folder to create under the target: the folders leading to it below the target and its name
// (empty for a folder), each a single name, never "." or "..", and the path messages name.
struct Place {
    std::filesystem::path shown;
    std::vector<PathText> folders;
    PathText name;
};

// The folder extracted into, open for the whole extraction. Every folder and file below it is reached
// from it one name at a time, and nothing is created, written or removed through a link: the target
// itself may be one (the user chose it), nothing below it may. Used by one thread at a time.
class TargetFolder {
public:
    // Creates the folder when missing. Throws CannotCreate.
    explicit TargetFolder(const std::filesystem::path& path);
    ~TargetFolder();
    TargetFolder(const TargetFolder&) = delete;
    TargetFolder& operator=(const TargetFolder&) = delete;

    // The bytes this user may still write on the target's volume; empty when the system does not say.
    std::optional<std::uint64_t> FreeSpace() const;
    // Creates the place's missing folders. Throws LinkInTarget; other failures are left for the
    // creation of a file inside to report.
    void CreateFolders(const Place& place);
    // Creates or empties the place's file, creating its missing folders first. Throws LinkInTarget and
    // CannotCreate.
    std::unique_ptr<OutputFile> CreateFile(const Place& place);

private:
    struct Level {
        PathText name;
        SystemHandle handle;
    };
    // Opens the place's folders, keeping the levels it shares with the place walked before. The last
    // folder's handle (the target's for none), or kNoHandle and the error of the level that failed.
    OpenedFolder Walk(const Place& place);
    void CloseFrom(std::size_t level);
    std::filesystem::path FullPath(const Place& place, std::size_t levels, const PathText& name) const;

    std::filesystem::path path_;
    SystemHandle root_;
    std::vector<Level> chain_; // the folders last walked, outermost first, each held open
};

} // namespace zip
