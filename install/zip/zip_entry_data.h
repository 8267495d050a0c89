#pragma once

#include "install/zip/zip_file_writer.h"
#include "install/zip/zip_source.h"

#include <zlib.h>

#include <cstdint>
#include <functional>

namespace zip {

// Where an entry's data lies and what it should become.
struct EntryData {
    std::uint64_t offset;            // first byte after the local header, its name and extra field
    std::uint32_t compressedSize;    // the data never reaches beyond this many bytes
    std::uint32_t uncompressedSize;  // exactly this many bytes are written
    std::uint16_t compressionMethod; // stored or deflated
};

// Called each time a block of data is taken in, before it is decoded, with the bytes produced so far.
using BlockTaken = std::function<void(std::int64_t produced)>;

// Copies or inflates entries into the writer's open file, reusing one inflate state.
class EntryDecoder {
public:
    // Data is taken in blocks of this size at most: progress is reported once per block.
    static constexpr std::size_t kBlockSize = 65536;

    EntryDecoder();
    ~EntryDecoder();
    EntryDecoder(const EntryDecoder&) = delete;
    EntryDecoder& operator=(const EntryDecoder&) = delete;

    // Hands the entry's data to `writer`, which checks it. Throws "Stream read error" when the
    // data ends early and zlib's message when it rejects the data; what was decoded before that is
    // handed over first.
    void Decode(ArchiveReader& archive, const EntryData& entry, FileWriter& writer,
                const BlockTaken& blockTaken);

private:
    void Copy(ArchiveReader& archive, const EntryData& entry, FileWriter& writer,
              const BlockTaken& blockTaken);
    void Inflate(ArchiveReader& archive, const EntryData& entry, FileWriter& writer,
                 const BlockTaken& blockTaken);

    z_stream stream_{};
};

} // namespace zip
