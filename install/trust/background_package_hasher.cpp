/*
 * Collects a package's bytes into batches on the caller's thread and hashes them in order on a
 * second thread. Update fills filling_, HandOver moves it into queued_, and HashBatches takes it
 * from there and returns the emptied buffer through spare_. mutex_ guards the queue, the spare
 * buffers and the flags, while changed_ signals in both directions. Finish must come after the
 * last Update.
 */
#include "install/trust/background_package_hasher.h"

#include "base/wait_serving.h"

#include <algorithm>
#include <utility>

// thread_ is declared last, so the members that HashBatches uses exist before it starts.
BackgroundPackageHasher::BackgroundPackageHasher(std::string_view packageName)
    : hasher_(packageName), thread_([this] { HashBatches(); }) {
    filling_.reserve(kBatchBytes);
}

BackgroundPackageHasher::~BackgroundPackageHasher() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BackgroundPackageHasher::Update(const void* data, std::size_t size,
                                     const std::function<void()>& whileWaiting) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const std::size_t piece = std::min(size, kBatchBytes - filling_.size());
        filling_.insert(filling_.end(), bytes, bytes + piece);
        bytes += piece;
        size -= piece;
        if (filling_.size() == kBatchBytes) HandOver(whileWaiting);
    }
}

void BackgroundPackageHasher::HandOver(const std::function<void()>& whileWaiting) {
    std::unique_lock lock(mutex_);
    // stopping_ also ends the wait: after a hashing failure the thread takes no more batches, and
    // the failure reaches the caller from Finish.
    WaitServing(
        changed_, lock, [this] { return queued_.size() < kMaxQueuedBatches || stopping_; }, whileWaiting);
    queued_.push_back(std::move(filling_));
    if (!spare_.empty()) {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    } else {
        filling_ = {};
        filling_.reserve(kBatchBytes);
    }
    lock.unlock();
    changed_.notify_all();
}

PackageDigest BackgroundPackageHasher::Finish(const std::function<void()>& whileWaiting) {
    if (!filling_.empty()) HandOver(whileWaiting);
    {
        std::unique_lock lock(mutex_);
        closing_ = true;
        changed_.notify_all();
        // Waiting for ended_ before join() lets whileWaiting run; join() alone would block without
        // serving the caller.
        WaitServing(
            changed_, lock, [this] { return ended_; }, whileWaiting);
        std::deque<std::vector<char>>().swap(queued_);
        std::vector<std::vector<char>>().swap(spare_);
    }
    std::vector<char>().swap(filling_);
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    return hasher_.Finish();
}

void BackgroundPackageHasher::HashBatches() {
    // Declared first, so its destructor runs last on each return, after the locks taken below are
    // released; locking mutex_ while still holding it would deadlock.
    struct Ended {
        BackgroundPackageHasher& hasher;
        ~Ended() {
            const std::lock_guard lock(hasher.mutex_);
            hasher.ended_ = true;
            hasher.changed_.notify_all();
        }
    } ended{*this};
    for (;;) {
        std::vector<char> batch;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !queued_.empty() || closing_ || stopping_; });
            // closing_ ends the loop only once the queue is empty, stopping_ at once, with batches
            // left unhashed.
            if (stopping_ || queued_.empty()) return;
            batch = std::move(queued_.front());
            queued_.pop_front();
        }
        try {
            hasher_.Update(batch.data(), batch.size());
        } catch (...) {
            failure_ = std::current_exception();
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            return;
        }
        batch.clear();
        {
            const std::lock_guard lock(mutex_);
            spare_.push_back(std::move(batch));
        }
        changed_.notify_all(); // a writer may wait for room
    }
}
