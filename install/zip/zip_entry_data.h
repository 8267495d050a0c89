#pragma once

#include "install/zip/zip_chunk_writer.h"
#include "install/zip/zip_fs.h"
#include "install/zip/zip_source.h"

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <memory>

// Where an entry's data lies and what it should become.
struct EntryData {
    std::uint64_t offset;            // first byte after the local header, its name and extra field
    std::uint32_t compressedSize;    // the data never reaches beyond this many bytes
    std::uint32_t uncompressedSize;  // exactly this many bytes are written
    std::uint16_t compressionMethod; // stored or deflated
};

// Called each time a block of data is taken in, before it is decoded, with the bytes produced so far.
using BlockTaken = std::function<void(std::int64_t produced)>;

// Copies or inflates entries into files, reusing one inflate state and one output buffer.
class EntryDecoder {
public:
    // Compressed data is taken in blocks of this size at most: progress is reported once per block.
    static constexpr std::size_t kBlockSize = 65536;
    // Inflated data is gathered up to this size, then written in one piece.
    static constexpr std::size_t kOutputBufferSize = 256 << 10;

    EntryDecoder();
    ~EntryDecoder();
    EntryDecoder(const EntryDecoder&) = delete;
    EntryDecoder& operator=(const EntryDecoder&) = delete;

    // Writes the entry's data to `file` and returns the CRC-32 of what was written. Throws
    // "Stream read error" when the data ends early and zlib's message when it rejects the data;
    // what was decoded before that is written.
    std::uint32_t Decode(ArchiveReader& archive, const EntryData& entry, zipfs::OutputFile& file,
                         const BlockTaken& blockTaken);

private:
    std::uint32_t Copy(ArchiveReader& archive, const EntryData& entry, zipfs::OutputFile& file,
                       const BlockTaken& blockTaken);
    std::uint32_t Inflate(ArchiveReader& archive, const EntryData& entry, zipfs::OutputFile& file,
                          const BlockTaken& blockTaken);

    z_stream stream_{};
    std::unique_ptr<std::uint8_t[]> output_; // for files of one buffer; grows up to kOutputBufferSize
    std::size_t outputCapacity_ = 0;
    ChunkWriter writer_;
};
