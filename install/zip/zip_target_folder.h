#pragma once

#include "install/zip/zip_fs.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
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
    // Creates the folder when missing, in `files`, which must outlive it. Throws CannotCreate.
    TargetFolder(FileSystem& files, const std::filesystem::path& path);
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
    // Folders held open at once. Each folder of a package is created or opened once and kept, so that
    // files spread over many folders cost no opening per file; real packages have a few dozen folders,
    // and past this bound the least recently used is closed (and opened again if needed).
    static constexpr std::size_t kMaxOpenFolders = 256;

    struct Folder {
        SystemHandle handle;
        std::uint64_t lastUse;
    };
    // Opens the place's folders, or finds them open. The last folder's handle (the target's for none),
    // or kNoHandle and the error of the level that failed.
    OpenedFolder Walk(const Place& place);
    void CloseLeastUsed();
    std::filesystem::path FullPath(const Place& place, std::size_t levels, const PathText& name) const;

    FileSystem& files_;
    std::filesystem::path path_;
    SystemHandle root_;
    // Open folders by their path below the target, the names joined by "/" as the places spell them.
    std::map<PathText, Folder> open_;
    std::uint64_t uses_ = 0;
};

} // namespace zip
