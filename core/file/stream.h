#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// Where bytes are written: a response body, the downloaded archive. Writes happen at Position() and advance
// it; SetSize sets the length (used to give a body of announced length its final size before the first byte,
// and to cut it back when it ends early).
class TStream {
public:
    virtual ~TStream() = default;
    virtual void Write(const char* data, std::size_t count) = 0;
    virtual std::int64_t Position() const = 0;
    virtual std::int64_t Size() const = 0;
    virtual void SetSize(std::int64_t size) = 0;
    // Bytes the stream can still grow by where it is stored (a file's volume); empty when unknown or
    // not bounded by a disk.
    virtual std::optional<std::int64_t> FreeSpace() const { return std::nullopt; }
    // Whether WriteAt can be used: a download over several connections writes each part where it belongs.
    virtual bool TakesWritesAt() const { return false; }
    // Writes at `offset` (the stream already at least offset + count bytes long), leaving Position() where
    // it is. Only for a stream that TakesWritesAt().
    virtual void WriteAt(std::int64_t offset, const char* data, std::size_t count);
};

// A stream or file operation failed; the text names the file and the system's reason.
class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* ClassName() const noexcept { return "EStreamError"; }
};

class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
    const char* ClassName() const noexcept override { return "EFCreateError"; }
};

class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
    const char* ClassName() const noexcept override { return "EFOpenError"; }
};

// A growable byte buffer with stream semantics.
class TMemoryStream final : public TStream {
public:
    void Write(const char* data, std::size_t count) override;
    std::int64_t Position() const override { return static_cast<std::int64_t>(position_); }
    std::int64_t Size() const override { return static_cast<std::int64_t>(data_.size()); }
    void SetSize(std::int64_t size) override;
    bool TakesWritesAt() const override { return true; }
    void WriteAt(std::int64_t offset, const char* data, std::size_t count) override;

    const std::string& Data() const noexcept { return data_; }
    std::string TakeData() noexcept;

private:
    std::string data_;
    std::size_t position_ = 0;
};
