#include "install/zip/zip_entry_data.h"

#include "install/zip/zip_error.h"
#include "install/zip/zip_format.h"

#include <algorithm>

namespace {

// Raw deflate (no zlib or gzip wrapper) with the largest window, as ZIP stores it (APPNOTE 4.4.5).
constexpr int kRawDeflateWindowBits = -15;

std::uint32_t UpdateCrc(std::uint32_t crc, const std::uint8_t* data, std::size_t count) {
    return static_cast<std::uint32_t>(crc32_z(crc, data, count));
}

} // namespace

EntryDecoder::EntryDecoder() {
    if (inflateInit2(&stream_, kRawDeflateWindowBits) != Z_OK) throw EZipError(zError(Z_MEM_ERROR));
}

EntryDecoder::~EntryDecoder() {
    inflateEnd(&stream_);
}

std::uint32_t EntryDecoder::Decode(ArchiveReader& archive, const EntryData& entry, zipfs::OutputFile& file,
                                   const BlockTaken& blockTaken) {
    if (entry.compressionMethod == zipformat::kMethodStored) return Copy(archive, entry, file, blockTaken);
    return Inflate(archive, entry, file, blockTaken);
}

std::uint32_t EntryDecoder::Copy(ArchiveReader& archive, const EntryData& entry, zipfs::OutputFile& file,
                                 const BlockTaken& blockTaken) {
    std::uint32_t crc = 0;
    std::uint64_t produced = 0;
    while (produced < entry.uncompressedSize) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, entry.uncompressedSize - produced));
        if (produced + count > entry.compressedSize || !archive.Contains(entry.offset + produced, count)) {
            throw EZipError(ziperror::kStreamRead);
        }
        blockTaken(static_cast<std::int64_t>(produced));
        const auto block = archive.Fetch(entry.offset + produced, count);
        crc = UpdateCrc(crc, block.data(), block.size());
        file.Write(block.data(), block.size());
        produced += count;
    }
    return crc;
}

std::uint32_t EntryDecoder::Inflate(ArchiveReader& archive, const EntryData& entry, zipfs::OutputFile& file,
                                    const BlockTaken& blockTaken) {
    // A file larger than one buffer is written by the helper thread, chunk by chunk, while the next
    // chunk is inflated; a smaller one is written here at once, which costs no hand-over.
    const bool overlapped = entry.uncompressedSize > kOutputBufferSize;
    std::uint8_t* output = nullptr;
    std::size_t capacity = 0;
    if (overlapped) {
        output = writer_.FreeChunk();
        capacity = ChunkWriter::kChunkSize;
    } else {
        const std::size_t wanted = entry.uncompressedSize;
        if (outputCapacity_ < wanted) {
            outputCapacity_ = std::min(kOutputBufferSize, std::max(wanted, 2 * outputCapacity_));
            output_ = std::make_unique_for_overwrite<std::uint8_t[]>(outputCapacity_);
        }
        output = output_.get();
        capacity = outputCapacity_;
    }
    // The helper thread must be done with `file` however this function is left.
    struct Settle {
        ChunkWriter& writer;
        ~Settle() { writer.Settle(); }
    } settle{writer_};

    inflateReset(&stream_);
    stream_.avail_in = 0;
    std::uint32_t crc = 0;
    std::size_t buffered = 0;
    std::uint64_t produced = 0;
    std::uint64_t takenIn = 0;
    auto flush = [&] {
        crc = UpdateCrc(crc, output, buffered);
        if (overlapped) {
            writer_.Submit(file, output, buffered);
            output = writer_.FreeChunk();
        } else {
            file.Write(output, buffered);
        }
        buffered = 0;
    };
    auto fail = [&](const char* message) {
        flush();
        writer_.Finish();
        throw EZipError(message);
    };

    while (produced < entry.uncompressedSize) {
        if (stream_.avail_in == 0) {
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, entry.compressedSize - takenIn));
            if (count == 0 || !archive.Contains(entry.offset + takenIn, count)) fail(ziperror::kStreamRead);
            blockTaken(static_cast<std::int64_t>(produced));
            const auto block = archive.Fetch(entry.offset + takenIn, count);
            stream_.next_in = const_cast<Bytef*>(block.data());
            stream_.avail_in = static_cast<uInt>(count);
            takenIn += count;
        }
        const std::size_t room =
            std::min<std::uint64_t>(capacity - buffered, entry.uncompressedSize - produced);
        stream_.next_out = output + buffered;
        stream_.avail_out = static_cast<uInt>(room);
        const int result = inflate(&stream_, Z_NO_FLUSH);
        const std::size_t made = room - stream_.avail_out;
        buffered += made;
        produced += made;
        if (buffered == capacity || produced == entry.uncompressedSize) flush();

        if (result == Z_STREAM_END && produced < entry.uncompressedSize) fail(ziperror::kStreamRead);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) fail(zError(result));
    }
    writer_.Finish();
    return crc;
}
