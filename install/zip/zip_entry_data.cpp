/*
 * Turns one archive entry's stored or deflated bytes into exactly its uncompressed size and passes
 * them on in the writer's chunks. Each call picks a copying or an inflating path; both fetch input
 * in blocks, report progress, and fill chunks through a local sink that owns the current chunk.
 * Both flush the sink before throwing, so the writer also gets the bytes made before a failure.
 * The inflate state is shared by successive entries, so one decoder handles one entry at a time.
 */
#include "install/zip/zip_entry_data.h"

#include "install/zip/zip_error.h"
#include "install/zip/zip_format.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zip {

namespace {

// Raw deflate (no zlib or gzip wrapper) with the largest window, as ZIP stores it (APPNOTE 4.4.5).
constexpr int kRawDeflateWindowBits = -15;

// Fills the writer's chunks and hands each over when it is full or the entry ends.
class ChunkSink {
public:
    explicit ChunkSink(FileWriter& writer) : writer_(writer) {}
    ~ChunkSink() {
        // Reached with a chunk still held when an exception cuts the entry short; the chunk goes
        // back unwritten.
        if (chunk_ != nullptr) writer_.Release(chunk_);
    }

    // Takes a chunk only when bytes are about to be placed, so an empty entry never takes one.
    std::uint8_t* Space() {
        if (chunk_ == nullptr) chunk_ = writer_.FreeChunk();
        return chunk_ + filled_;
    }
    std::size_t Room() const {
        return chunk_ == nullptr ? FileWriter::kChunkSize : FileWriter::kChunkSize - filled_;
    }
    void Produced(std::size_t count) {
        filled_ += count;
        if (filled_ == FileWriter::kChunkSize) Flush();
    }
    void Flush() {
        if (chunk_ == nullptr || filled_ == 0) return;
        // Both members are cleared before Write runs, so the destructor cannot release a chunk
        // already handed over, even if Write throws.
        writer_.Write(std::exchange(chunk_, nullptr), std::exchange(filled_, 0));
    }

private:
    FileWriter& writer_;
    std::uint8_t* chunk_ = nullptr;
    std::size_t filled_ = 0;
};

} // namespace

EntryDecoder::EntryDecoder() {
    if (inflateInit2(&stream_, kRawDeflateWindowBits) != Z_OK) throw EZipError(zError(Z_MEM_ERROR));
}

EntryDecoder::~EntryDecoder() {
    inflateEnd(&stream_);
}

void EntryDecoder::Decode(ArchiveReader& archive, const EntryData& entry, FileWriter& writer,
                          const BlockTaken& blockTaken) {
    if (entry.compressionMethod == kMethodStored) {
        Copy(archive, entry, writer, blockTaken);
    } else {
        Inflate(archive, entry, writer, blockTaken);
    }
}

void EntryDecoder::Copy(ArchiveReader& archive, const EntryData& entry, FileWriter& writer,
                        const BlockTaken& blockTaken) {
    ChunkSink sink(writer);
    std::uint64_t produced = 0;
    while (produced < entry.uncompressedSize) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, entry.uncompressedSize - produced));
        // A block is taken whole or not at all: with 100,000 bytes expected but a compressed size
        // of 70,000, the first 65,536 are copied and the second block fails.
        if (produced + count > entry.compressedSize || !archive.Contains(entry.offset + produced, count)) {
            sink.Flush();
            throw EZipError(kStreamRead);
        }
        blockTaken(static_cast<std::int64_t>(produced));
        const auto block = archive.Fetch(entry.offset + produced, count);
        for (std::size_t done = 0; done < count;) {
            const std::size_t piece = std::min(count - done, sink.Room());
            std::memcpy(sink.Space(), block.data() + done, piece);
            sink.Produced(piece);
            done += piece;
        }
        produced += count;
    }
    sink.Flush();
}

void EntryDecoder::Inflate(ArchiveReader& archive, const EntryData& entry, FileWriter& writer,
                           const BlockTaken& blockTaken) {
    ChunkSink sink(writer);
    auto fail = [&](const char* message) {
        sink.Flush();
        throw EZipError(message);
    };
    inflateReset(&stream_);
    // Drops input left over from the previous entry, whose pointer may be stale, and makes the
    // loop fetch first.
    stream_.avail_in = 0;
    std::uint64_t produced = 0;
    std::uint64_t takenIn = 0;
    while (produced < entry.uncompressedSize) {
        if (stream_.avail_in == 0) {
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, entry.compressedSize - takenIn));
            if (count == 0 || !archive.Contains(entry.offset + takenIn, count)) fail(kStreamRead);
            blockTaken(static_cast<std::int64_t>(produced));
            // zlib reads from this block over several rounds, so the next Fetch waits until
            // avail_in is 0.
            const auto block = archive.Fetch(entry.offset + takenIn, count);
            stream_.next_in = const_cast<Bytef*>(block.data());
            stream_.avail_in = static_cast<uInt>(count);
            takenIn += count;
        }
        const std::size_t room = std::min<std::uint64_t>(sink.Room(), entry.uncompressedSize - produced);
        stream_.next_out = sink.Space();
        stream_.avail_out = static_cast<uInt>(room);
        const int result = inflate(&stream_, Z_NO_FLUSH);
        const std::size_t made = room - stream_.avail_out;
        produced += made;
        // Counted before the result is checked, so that a failure still flushes these bytes.
        sink.Produced(made);

        // Once the stream has ended, inflate would keep returning Z_STREAM_END without output, and
        // the loop could spin.
        if (result == Z_STREAM_END && produced < entry.uncompressedSize) fail(kStreamRead);
        // Z_BUF_ERROR only means that this call could make no progress; it is not fatal to the
        // stream.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) fail(zError(result));
    }
    sink.Flush();
}

} // namespace zip
