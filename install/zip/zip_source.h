#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zip {

// Where the archive's bytes come from: a file (zip_fs.h) or a buffer in memory (tests, fuzzing).
class ZipSource {
public:
    virtual ~ZipSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Fills the whole buffer from offset; the caller has checked the range against Size().
    // Throws EZipError("Stream read error") when the bytes cannot be read.
    virtual void ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) = 0;
};

class MemoryZipSource final : public ZipSource {
public:
    explicit MemoryZipSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    void ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override;

private:
    std::span<const std::uint8_t> bytes_;
};

// Serves small ranges of the archive out of one large window, so that walking headers and data
// in file order costs one big read per window instead of one read per record.
class ArchiveReader {
public:
    // Large enough for the biggest central header (46 + 3 * 65535 bytes) and the end-record search. Not
    // larger: a read of 256 KiB costs little more than its copy (no request to the Wine server), and the
    // window is held through the whole extraction, when the program holds the most memory.
    static constexpr std::size_t kWindowSize = 256 << 10;

    explicit ArchiveReader(ZipSource& source) : source_(source), size_(source.Size()) {}

    std::uint64_t Size() const { return size_; }
    bool Contains(std::uint64_t offset, std::uint64_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }
    // Bytes [offset, offset + count), valid until the next call. Throws "Stream read error" when
    // the range is not inside the archive.
    std::span<const std::uint8_t> Fetch(std::uint64_t offset, std::size_t count);
    // Copies a few bytes into `out`, leaving the window where it is: for records scattered over the
    // archive, where filling a window for each would read the archive many times. They come from a
    // small lookahead of their own, so that records close together (the headers of small files) cost one
    // read between them. Throws "Stream read error" when the range is not inside the archive.
    void Peek(std::uint64_t offset, std::span<std::uint8_t> out);

    // The lookahead: records within it of the one read cost no read. A header followed by a large file's
    // data gains nothing from it, so it stays small enough that reading it costs little more than the
    // system call: 64 KiB takes the local headers of a game-like package of 3,000 files in 970 reads
    // instead of 3,000.
    static constexpr std::size_t kLookaheadSize = 64 << 10;

private:
    ZipSource& source_;
    std::uint64_t size_;
    std::unique_ptr<std::uint8_t[]> window_; // no larger than the archive
    std::size_t windowCapacity_ = 0;
    std::uint64_t windowStart_ = 0;
    std::size_t windowLength_ = 0;
    std::unique_ptr<std::uint8_t[]> lookahead_; // no larger than the archive either
    std::uint64_t lookaheadStart_ = 0;
    std::size_t lookaheadLength_ = 0;
};

} // namespace zip
