/*
 * Passes chunks from the caller to one helper thread through a ring of kChunkCount slots. Two
 * counters under the mutex describe it: submitted_ - completed_ jobs are pending, and each counter
 * modulo kChunkCount gives its side's slot. One condition variable serves both sides, hence
 * notify_all.
 */
#include "install/zip/zip_chunk_writer.h"

#include <utility>

ChunkWriter::~ChunkWriter() {
    if (!thread_.joinable()) return;
    {
        std::unique_lock lock(mutex_);
        WaitForAll(lock);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::uint8_t* ChunkWriter::FreeChunk() {
    if (!chunks_) chunks_ = std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize * kChunkCount);
    std::unique_lock lock(mutex_);
    // Chunks are used in turn: the next one is free once fewer than kChunkCount jobs are pending.
    changed_.wait(lock, [&] { return submitted_ - completed_ < kChunkCount; });
    // With 5 submitted and 2 completed, jobs 2 to 4 hold slots 2, 3 and 0, so slot 1 is free.
    // Until Submit is called, the same chunk is returned again.
    return chunks_.get() + (submitted_ % kChunkCount) * kChunkSize;
}

void ChunkWriter::Submit(zipfs::OutputFile& file, std::uint8_t* chunk, std::size_t count) {
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    {
        std::lock_guard lock(mutex_);
        jobs_[submitted_ % kChunkCount] = {&file, chunk, count};
        ++submitted_;
    }
    changed_.notify_all();
}

void ChunkWriter::Finish() {
    std::unique_lock lock(mutex_);
    WaitForAll(lock);
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void ChunkWriter::Settle() noexcept {
    std::unique_lock lock(mutex_);
    WaitForAll(lock);
    error_ = nullptr;
}

void ChunkWriter::WaitForAll(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [&] { return completed_ == submitted_; });
}

void ChunkWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || completed_ < submitted_; });
        if (completed_ == submitted_) return; // stopping with nothing left
        const Job job = jobs_[completed_ % kChunkCount];
        // After an error, later jobs are counted but not written, until Finish or Settle clears
        // it.
        const bool failed = error_ != nullptr;
        // Writing without the lock lets the caller queue more meanwhile.
        lock.unlock();
        std::exception_ptr error;
        if (!failed) {
            try {
                job.file->Write(job.data, job.count);
            } catch (...) {
                error = std::current_exception();
            }
        }
        lock.lock();
        if (error && !error_) error_ = error;
        ++completed_;
        changed_.notify_all();
    }
}
