#pragma once

#include "base/sync.h"
#include "install/zip/zip_fs.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zip {

// A file system held in memory, behind the same interface as the system's: the reader extracts into it
// as into a folder on disk, so that what an archive would install can be seen without writing anything
// (the publisher's tool, the fuzz target). It holds one folder, the target, whatever path it is opened
// at, and keeps the tree below it with each file's size, times and attributes, not its data.
//
// Where the installer meets the system, it answers as Windows does: an existing file is emptied, a
// read-only one is refused, a file still open is refused, a name Windows refuses ("?", "*") fails with
// the system's error, and a link (put there by PlantLink) fails with LinkInTarget. A name that the reader
// promises never to hand over (empty, "." or "..", with a separator, a control code, one of : " < > |, a
// trailing dot or blank) throws std::logic_error: it is a fault of the reader, not of the archive.
// Names are matched as they are spelled: the reader gives every place one spelling.
class MemoryFileSystem final : public FileSystem {
public:
    // `freeSpace`: what FreeSpace reports, empty for a system that does not say.
    explicit MemoryFileSystem(std::optional<std::uint64_t> freeSpace = std::nullopt);
    ~MemoryFileSystem() override;
    MemoryFileSystem(const MemoryFileSystem&) = delete;
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

    // A link below the target at `path` ("/" between names), with the folders leading to it, as someone
    // who may write in the install folder could plant one.
    void PlantLink(const std::string& path);

    enum class Kind { Folder, File, Link };
    struct Item {
        Kind kind;
        std::uint64_t size = 0; // of a file
        std::optional<DosDateTime> times;
        std::uint8_t attributes = 0; // the MS-DOS attribute byte given, 0 for none
    };
    // Everything below the target by its path, the names joined by "/", in UTF-8.
    std::map<std::string, Item> Items() const;
    // Folders and files open now: none once an extraction has ended, whichever way it ended.
    std::size_t OpenHandles() const;

    SystemHandle OpenTargetFolder(const std::filesystem::path& path) override;
    OpenedFolder OpenOrCreateFolder(SystemHandle parent, const PathText& name,
                                    const std::filesystem::path& fullPath) override;
    std::unique_ptr<OutputFile> CreateFileIn(SystemHandle folder, const PathText& name,
                                             const std::filesystem::path& fullPath,
                                             const std::filesystem::path& shown) override;
    void CloseFolder(SystemHandle folder) override;
    std::optional<std::uint64_t> FreeSpace(SystemHandle folder, const std::filesystem::path& path) override;

    struct Node;

private:
    class File;

    std::shared_ptr<Node> FolderOf(SystemHandle handle) const;

    // The extraction's threads (the writer's and the closing ones) reach the tree at once.
    mutable Mutex mutex_;
    std::optional<std::uint64_t> freeSpace_;
    std::shared_ptr<Node> root_;
    std::map<SystemHandle, std::shared_ptr<Node>> openFolders_;
    SystemHandle nextHandle_ = 1;
    std::size_t openFiles_ = 0;
};

} // namespace zip
