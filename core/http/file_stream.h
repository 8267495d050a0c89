#pragma once

#include <filesystem>

#include "core/http/stream.h"

// A file opened for the download: created if missing, emptied if present, for reading and writing,
// and on Windows with share mode 0 (no other opening succeeds while it is open) and normal attributes.
// Throws EFCreateError naming the path and the system's reason when the file cannot be opened.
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

private:
    std::filesystem::path path_;
#ifdef _WIN32
    void* handle_;
#else
    int fd_;
#endif
    std::int64_t position_ = 0;
};
