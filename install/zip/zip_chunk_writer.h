#pragma once

#include "install/zip/zip_fs.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

// Writes the chunks of one large file on a helper thread while the caller decodes the next ones,
// so that copying into the system's file cache overlaps inflating. The caller waits for the file's
// last chunk before it closes the file, so the file is complete whenever the caller goes on.
class ChunkWriter {
public:
    static constexpr std::size_t kChunkSize = 256 << 10;
    static constexpr std::size_t kChunkCount = 4;

    ChunkWriter() = default;
    ~ChunkWriter();
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // A chunk of kChunkSize bytes that no pending write uses; waits for one when all are queued.
    std::uint8_t* FreeChunk();
    // Queues the first `count` bytes of a chunk from FreeChunk() to be appended to `file`.
    void Submit(zipfs::OutputFile& file, std::uint8_t* chunk, std::size_t count);
    // Waits until every queued chunk is written; rethrows the first write error since the last call.
    void Finish();
    // Waits as Finish does, dropping any error: for leaving by an exception.
    void Settle() noexcept;

private:
    struct Job {
        zipfs::OutputFile* file;
        const std::uint8_t* data;
        std::size_t count;
    };

    void Run();
    void WaitForAll(std::unique_lock<std::mutex>& lock);

    std::unique_ptr<std::uint8_t[]> chunks_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Job jobs_[kChunkCount] = {};
    std::uint64_t submitted_ = 0; // jobs handed over, written by the caller's thread
    std::uint64_t completed_ = 0; // jobs done, written by the helper thread
    bool stopping_ = false;
    std::exception_ptr error_;
};
