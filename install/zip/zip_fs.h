#pragma once

// What the reader needs from a file system: the system's, one implementation per system (zip_fs_posix.cpp,
// zip_fs_win.cpp), or one held in memory (zip_memory_fs.h).

#include "install/zip/dos_date_time.h"
#include "install/zip/zip_source.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zip {

using PathText = std::filesystem::path::string_type;

// A file descriptor or a Windows handle (a number of its own in a file system held in memory).
using SystemHandle = std::intptr_t;
inline constexpr SystemHandle kNoHandle = -1; // also INVALID_HANDLE_VALUE

// Throws CannotOpen.
std::unique_ptr<ZipSource> OpenArchive(const std::filesystem::path& path);

// A file being written; closed by its destructor if not closed before.
class OutputFile {
public:
    virtual ~OutputFile() = default;

    // Throws EZipError("Stream write error").
    virtual void Write(const std::uint8_t* data, std::size_t count) = 0;
    // Sets the times and the attributes through the open handle, in one call where the system allows:
    // creation (where the system keeps one), last-write and, on POSIX, access time, read as local time
    // on that date; the MS-DOS attribute byte (read-only, hidden, system, archive) as far as the system
    // has them. Either may be absent. Failures are ignored: the data is already in place.
    virtual void SetTimesAndAttributes(const std::optional<DosDateTime>& localTime,
                                       std::optional<std::uint8_t> dosAttributes) = 0;
    // Throws EZipError("Stream write error") when the system reports a failure on closing, as it may for
    // data it could not store after all; the handle is gone either way.
    virtual void Close() = 0;
    // Closes and deletes the file itself, never what a link in its place would name. Failures are ignored.
    virtual void Remove() = 0;
};

// A folder opened or created: its handle, or kNoHandle and the system's error code.
struct OpenedFolder {
    SystemHandle handle;
    int error;
};

// The folder and file steps TargetFolder walks with: the system's (SystemFileSystem), or one held in
// memory (zip_memory_fs.h) that the same extraction runs into when nothing may be written. None follows
// a link below the target: a symbolic link, and on Windows any reparse point (a junction too), is refused
// with LinkInTarget wherever it stands, because what it names may lie anywhere. `fullPath` is the place's
// path through the target, for the error and for systems that see a link only by its path; `shown` is the
// path messages name.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Opens the target folder, creating it with every missing level; the target itself may be a link.
    // Throws CannotCreate.
    virtual SystemHandle OpenTargetFolder(const std::filesystem::path& path) = 0;
    // The folder `name` in `parent`, created when missing; kNoHandle and the system's error code when it
    // cannot be opened or created.
    virtual OpenedFolder OpenOrCreateFolder(SystemHandle parent, const PathText& name,
                                            const std::filesystem::path& fullPath) = 0;
    // Creates the file `name` in `folder` or empties an existing one. Throws CannotCreate.
    virtual std::unique_ptr<OutputFile> CreateFileIn(SystemHandle folder, const PathText& name,
                                                     const std::filesystem::path& fullPath,
                                                     const std::filesystem::path& shown) = 0;
    virtual void CloseFolder(SystemHandle folder) = 0;
    // The bytes this user may still write on the folder's volume; empty when the system does not say.
    virtual std::optional<std::uint64_t> FreeSpace(SystemHandle folder,
                                                   const std::filesystem::path& path) = 0;
    // The size of the file at `fullPath`, which an extraction would replace; empty for no file there (a
    // folder, a link, nothing) and where the system does not say.
    virtual std::optional<std::uint64_t> FileSize(const std::filesystem::path&) { return std::nullopt; }
};

// The operating system's file system: one implementation per system (zip_fs_posix.cpp, zip_fs_win.cpp).
class SystemFileSystem final : public FileSystem {
public:
    SystemFileSystem() = default;
    // Extracts into `heldTarget`, a folder the caller holds open (and keeps), rather than into whatever
    // folder the target's path leads to by then: a folder put in its place since it was opened is not
    // written into.
    explicit SystemFileSystem(SystemHandle heldTarget) : heldTarget_(heldTarget) {}

    // The held target, when there is one, is not opened by its path nor created: a handle of its own is
    // made from the caller's.
    SystemHandle OpenTargetFolder(const std::filesystem::path& path) override;
    OpenedFolder OpenOrCreateFolder(SystemHandle parent, const PathText& name,
                                    const std::filesystem::path& fullPath) override;
    std::unique_ptr<OutputFile> CreateFileIn(SystemHandle folder, const PathText& name,
                                             const std::filesystem::path& fullPath,
                                             const std::filesystem::path& shown) override;
    void CloseFolder(SystemHandle folder) override;
    std::optional<std::uint64_t> FreeSpace(SystemHandle folder, const std::filesystem::path& path) override;
    std::optional<std::uint64_t> FileSize(const std::filesystem::path& fullPath) override;

private:
    SystemHandle heldTarget_ = kNoHandle;
};

// Closes a written file's handle: 0, or the system's error code when the close failed. In a file of
// its own (zip_close_file.cpp) so that a test program can link one that fails in its place.
int CloseFileHandle(SystemHandle file);
// The system's own close, which CloseFileHandle calls.
int CloseSystemFile(SystemHandle file);

} // namespace zip
