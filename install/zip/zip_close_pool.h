#pragma once

#include "base/sync.h"
#include "install/zip/zip_fs.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zip {

// Closes written files on a few threads of its own. On Windows a file's close is where a virus scanner
// looks at it, which can cost far more than writing it: one thread closing thousands of files one by one
// waits for every look in turn.
class ClosePool {
public:
    // Threads closing at once. The scanner's time on a close is mostly its own waiting rather than this
    // program's processor time, so more threads than cores still overlap it; 12 take 3,000 files at 1 ms
    // each in about 0.25 s, beside the rest of the work. Not more: under Wine every thread holds about
    // 1 MB of memory for as long as it lives (measured with plain threads that only wait).
    static constexpr std::size_t kThreads = 12;
    // Threads closing at once while closing is cheap (no scanner looks at the files: most closes end
    // within kSlowClose): one keeps up with the writer, and every further thread would only hold its
    // memory until the end.
    static constexpr std::size_t kCheapThreads = 1;
    // A close that takes this long waits for something else than this program (a scanner's look): a
    // close of a written file takes tens of microseconds, a round trip to the Wine server under Wine. Once
    // at least half of the closes are this slow, the pool grows up to kThreads.
    static constexpr std::chrono::microseconds kSlowClose{500};
    // Files handed over and not yet closed: each holds a handle and its cache pages, and the writer is at
    // most this many files ahead of the last close, so that a failure on closing stops it soon.
    static constexpr std::size_t kMaxOpenFiles = 64;
    // A sleeping thread is woken for this many waiting files, not for each, and takes them all: every
    // wake-up is a system call (a request to the Wine server under Wine). Every thread can hold a batch
    // within kMaxOpenFiles.
    static constexpr std::size_t kWakeBatch = kMaxOpenFiles / kThreads;

    // Told, on a pool thread, of each file's close: its number and the failure, if it failed.
    using Closed = std::function<void(std::uint64_t number, std::exception_ptr failure)>;

    explicit ClosePool(Closed closed) : closed_(std::move(closed)) {}
    // Closes what is left and ends the threads.
    ~ClosePool();
    ClosePool(const ClosePool&) = delete;
    ClosePool& operator=(const ClosePool&) = delete;

    // Takes the file numbered `number`, whose place below the target is `key`; waits while kMaxOpenFiles
    // are not yet closed.
    void Close(std::unique_ptr<OutputFile> file, std::uint64_t number, PathText key);
    // Waits until no file of place `key` is still open, so that the place can be created again.
    void WaitUntilClosed(const PathText& key);
    // While someone waits for a close, every file handed over is closed at once instead of in batches.
    void Hurry(bool hurry);
    // Waits until every file handed over is closed and told of.
    void Drain();

private:
    struct Pending {
        std::unique_ptr<OutputFile> file;
        std::uint64_t number;
        PathText key;
    };
    void Wake(std::unique_lock<Mutex>& lock, bool all);
    void Run();

    Closed closed_;
    Mutex mutex_;
    ConditionVariable work_;       // the threads wait on it
    ConditionVariable fileClosed_; // Close, WaitUntilClosed and Drain wait on it
    std::deque<Pending> queue_;
    std::multiset<PathText> open_; // places of the files queued or being closed
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;    // threads waiting for work
    std::size_t told_ = 0;    // of them, told to wake and not yet awake
    std::size_t waiters_ = 0; // callers waiting on fileClosed_
    std::size_t hurry_ = 0;
    std::uint64_t closes_ = 0;     // closes timed so far
    std::uint64_t slowCloses_ = 0; // of them, those that took kSlowClose or longer
    bool stopping_ = false;
};

} // namespace zip
