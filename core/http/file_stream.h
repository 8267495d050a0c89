#pragma once

#include <filesystem>

#include "core/http/stream.h"

// The file's path is a link to another place, which the download must never be written through.
class EPathIsLink : public EFCreateError {
public:
    explicit EPathIsLink(const std::filesystem::path& path);
    const char* ClassName() const noexcept override { return "EPathIsLink"; }
};

// A file opened for the download: created if missing, emptied if present, for reading and writing,
// and on Windows with share mode 0 (no other opening succeeds while it is open) and normal attributes.
// Throws EFCreateError naming the path and the system's reason when the file cannot be opened, and
// EPathIsLink, without creating, emptying or writing anything, when the path is a symbolic link (or on
// Windows any reparse point, a junction included).
class TFileStream final : public TStream {
public:
    explicit TFileStream(const std::filesystem::path& path);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    void Write(const char* data, std::size_t count) override;
    std::int64_t Position() const override { return position_; }
    std::int64_t Size() const override;
    void SetSize(std::int64_t size) override;
    // The free space of the file's volume that this user may take.
    std::optional<std::int64_t> FreeSpace() const override;

private:
    std::filesystem::path path_;
#ifdef _WIN32
    void* handle_;
#else
    int fd_;
#endif
    std::int64_t position_ = 0;
};
