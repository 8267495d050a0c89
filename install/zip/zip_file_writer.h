#pragma once

#include "base/sync.h"
#include "base/wait_serving.h"
#include "install/zip/dos_date_time.h"
#include "install/zip/zip_close_pool.h"
#include "install/zip/zip_creation_log.h"
#include "install/zip/zip_fs.h"
#include "install/zip/zip_target_folder.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace zip {

// Does the extraction's file work (folders, creating, writing, checking, times, attributes) in order on a
// helper thread, so that copying into the system's file cache overlaps decoding the next data, and
// hands written files to a ClosePool. Once an operation fails, every later one is skipped; the failure
// reaches the caller at its next Check or Finish, before anything of a later entry has been created.
// A close runs beside the work on the next few files: when it fails, the work stops at the next
// operation, and of two failures the one of the earlier file is the one reported.
class FileWriter {
public:
    // Decoded data waits for the helper in chunks, one file's data (or a part of it) each: eight let
    // the decoding run ahead through a run of small files. Each write is a system call that costs no
    // request to the Wine server, so a chunk of 128 KiB writes a large file as fast as larger ones would,
    // and the eight hold 1 MiB.
    static constexpr std::size_t kChunkSize = 128 << 10;
    static constexpr std::size_t kChunkCount = 8;

    // Creates everything below `target`, which must outlive the writer.
    // `whileWaiting`, when set, runs on the caller's thread between slices of its waits for the writer
    // (base/wait_serving.h), so that a window's owner keeps it served. `log`, when set, is told of every
    // place before it is created.
    explicit FileWriter(TargetFolder& target, std::function<void()> whileWaiting = {},
                        CreationLog* log = nullptr)
        : target_(target), whileWaiting_(std::move(whileWaiting)), log_(log) {}
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void CreateFolders(const Place& folder);
    // Creates or empties the file that the following operations work on, which gets `size` bytes.
    void Open(const Place& file, std::uint64_t size);
    // A chunk of kChunkSize bytes no queued write uses; waits while all are queued.
    std::uint8_t* FreeChunk();
    // Gives back a chunk from FreeChunk() that was not used.
    void Release(std::uint8_t* chunk);
    // Appends the first `count` bytes of a chunk from FreeChunk() to the open file.
    void Write(std::uint8_t* chunk, std::size_t count);
    // What a file's data must come to: its CRC-32, and the path a mismatch names.
    struct Expected {
        std::uint32_t crc32;
        std::filesystem::path shown;
    };
    // Checks the data written since Open against `expected`, sets the times and the MS-DOS attributes,
    // then has the file closed. Data that does not match fails with CrcMismatch, and its file is kept open
    // until DiscardCorrupted, so that the reports of what it holds can still be delivered.
    void Close(Expected expected, std::optional<DosDateTime> times,
               std::optional<std::uint8_t> dosAttributes);
    // Deletes the file whose data did not match, if there is one, once everything queued is done.
    void DiscardCorrupted();

    // How far the file work goes: jobs and bytes to write, counted in queue order, and files closed
    // (every earlier file closed too). The work done stops counting at the first failure, so a mark
    // after it is never reached.
    struct Progress {
        std::uint64_t jobs = 0;
        std::uint64_t bytes = 0;
        std::uint64_t files = 0;
    };
    // Everything queued so far.
    Progress Queued() const { return queued_; }
    // True once the work up to `mark` is done (before any failure), without waiting.
    bool Reached(const Progress& mark);
    // Waits until the work up to `mark` is done; rethrows the first failure if it came before. The only
    // wait that hurries the closes along: the others leave them to their batches.
    void WaitFor(const Progress& mark);

    // Rethrows the first failure so far without waiting.
    void Check();
    // Waits until everything queued is done; rethrows the first failure.
    void Finish();
    // For leaving by an exception: waits, closes the open file as it is (not one whose data did not
    // match), and rethrows the writer's own failure if there was one, since it came first.
    void Abandon();

private:
    enum class Kind { CreateFolders, Open, Write, Close, Drop, Discard };
    struct Job {
        Kind kind;
        Place place{};
        std::uint8_t* chunk = nullptr;
        std::size_t count = 0;
        std::optional<Expected> expected{};
        std::optional<DosDateTime> times{};
        std::optional<std::uint8_t> dosAttributes{};
        std::uint64_t logMark = 0; // of a place to create, when there is a log
    };

    // The helper is woken only for a batch of jobs, a chunk to write or the end of a file, and when
    // the caller is about to wait: every wake-up costs both threads time.
    static constexpr std::size_t kWakeBatch = 32;
    static constexpr std::size_t kWakeChunks = 4;
    void Queue(Job job, bool wake);
    // Both with the lock held. A waiting side is told once, then counts as told until it waits again.
    void WakeHelper();
    void TellCaller();
    template <typename Ready> void CallerWait(std::unique_lock<Mutex>& lock, Ready ready) {
        // The helper clears callerWaits_ when it tells the caller, so each look that finds nothing sets it
        // again.
        const auto readyOrAsk = [&] {
            if (ready()) return true;
            callerWaits_ = true;
            return false;
        };
        WaitServing(jobsDone_, lock, readyOrAsk, whileWaiting_);
        callerWaits_ = false;
    }
    void Run();
    void Perform(Job& job);
    void WaitForAll();
    bool Done(const Progress& mark) const;
    // Keeps the failure of the earliest file; `file` counts the files closed or handed over before it.
    void Fail(std::exception_ptr failure, std::uint64_t file);
    void FileClosed(std::uint64_t number, std::exception_ptr failure);

    std::unique_ptr<std::uint8_t[]> chunks_;
    std::vector<std::uint8_t*> freeChunks_;
    std::thread thread_;
    Mutex mutex_;
    ConditionVariable jobsQueued_; // the helper waits on it
    ConditionVariable jobsDone_;   // the caller waits on it
    std::deque<Job> jobs_;
    std::size_t queuedChunks_ = 0;        // Write jobs in jobs_
    std::size_t busy_ = 0;                // jobs taken by the helper and not yet done
    Progress queued_;                     // touched by the caller only
    Progress done_;                       // up to the first failure
    std::set<std::uint64_t> closedAhead_; // files closed while an earlier one is still open
    bool helperIdle_ = false;             // the helper waits on jobsQueued_
    bool callerWaits_ = false;            // the caller waits on jobsDone_
    bool awaitsChunks_ = false;           // for free chunks
    std::optional<Progress> awaits_;      // for the work up to this mark
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::uint64_t failedFile_ = 0;

    // Touched by the helper thread only.
    TargetFolder& target_;
    std::function<void()> whileWaiting_;
    CreationLog* const log_;
    std::unique_ptr<OutputFile> file_;
    PathText fileKey_;
    // The CRC-32 is taken here rather than where the data is decoded: decoding is the extraction's
    // busiest thread, and this one waits on the system most of the time.
    std::uint32_t fileCrc_ = 0;
    std::unique_ptr<OutputFile> corrupted_; // data that did not match, deleted by Discard
    std::uint64_t handedOver_ = 0;          // files given to the pool

    // Last, so that it closes its files while everything it reports to is still there.
    ClosePool pool_{
        [this](std::uint64_t number, std::exception_ptr failure) { FileClosed(number, failure); }};
};

} // namespace zip
