#pragma once

#include "base/system_file.h"
#include "core/file/stream.h"

#include <filesystem>

// How a file stream opens its file. Every opening names its mode, since each keeps or loses different
// things: what stands at the path, and the file's bytes.
enum class FileOpenMode {
    // A new file: an existing one is refused (EFCreateError) and left as it is.
    CreateNew,
    // Created if missing, emptied if present: the mode of a download that starts from its first byte.
    CreateOrEmpty,
    // An existing file kept as it is, writing going on after its last byte. A missing one is refused
    // (EFOpenError), and nothing is created. Nothing in the program or its tools opens a file so today: a
    // resumed download goes on in the stream it began with, which it keeps open.
    AppendExisting,
};

// The file's path is a link to another place, which the download must never be written through: the
// refusal of the modes that create. AppendExisting refuses a link with EFOpenError and the same reason.
class EPathIsLink : public EFCreateError {
public:
    explicit EPathIsLink(const std::filesystem::path& path);
    const char* ClassName() const noexcept override { return "EPathIsLink"; }
};

// A file opened in one of the modes above for reading, writing and deleting, and on Windows with share
// mode 0 (no other opening succeeds while it is open, so nobody else writes, renames or deletes it) and
// normal attributes. What was written can be read back and the file deleted through the same handle, so
// that what is checked is what is used.
// Throws EFCreateError (EFOpenError for AppendExisting) naming the path and the system's reason when the
// file cannot be opened, and refuses, without creating, emptying or writing anything, a path that is a
// symbolic link (or on Windows any reparse point, a junction included).
class TFileStream final : public TStream {
public:
    TFileStream(const std::filesystem::path& path, FileOpenMode mode);
    // Takes `file`, which the caller opened empty, as the modes above would (for reading, writing and
    // deleting, on Windows sharing nothing) and found to be no link: the caller reached it inside a folder
    // it holds open, which a path would not. `path` names it in messages and tells its volume.
    TFileStream(SystemFile file, const std::filesystem::path& path);
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    void Write(const char* data, std::size_t count) override;
    std::int64_t Position() const override { return position_; }
    std::int64_t Size() const override;
    void SetSize(std::int64_t size) override;
    // The free space of the file's volume that this user may take.
    std::optional<std::int64_t> FreeSpace() const override;
    bool TakesWritesAt() const override { return true; }
    // Throws EStreamError naming the path and the system's reason.
    void WriteAt(std::int64_t offset, const char* data, std::size_t count) override;

    // Fills `data` with the `count` bytes at `offset`, without moving the writing position. Throws
    // EStreamError when the system fails or the file ends before them.
    void ReadAt(std::int64_t offset, void* data, std::size_t count) const;
    // Deletes the file and closes it; nothing else may be done with the stream afterwards. Windows deletes
    // it through the handle; elsewhere the path is removed only while it still names this file. Throws
    // EStreamError when the system refuses.
    void Delete();

private:
    // The refusals of an opening, as its mode words them.
    [[noreturn]] static void RefuseOpening(const std::filesystem::path& path, FileOpenMode mode,
                                           const std::string& reason);
    [[noreturn]] static void RefuseLink(const std::filesystem::path& path, FileOpenMode mode);

    std::filesystem::path path_;
    SystemFile file_;
#ifdef _WIN32
    // A write at an offset moved the handle's file pointer away from position_.
    bool pointerMoved_ = false;
#endif
    std::int64_t position_ = 0;
};
