#include "install/zip/zip_close_pool.h"

#include <utility>

namespace zip {

ClosePool::~ClosePool() {
    Drain();
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        work_.notify_all();
    }
    for (std::thread& thread : threads_)
        thread.join();
}

void ClosePool::Close(std::unique_ptr<OutputFile> file, std::uint64_t number, PathText key) {
    std::unique_lock lock(mutex_);
    if (open_.size() >= kMaxOpenFiles) {
        Wake(lock, true);
        ++waiters_;
        fileClosed_.wait(lock, [&] { return open_.size() < kMaxOpenFiles; });
        --waiters_;
    }
    open_.insert(key);
    queue_.push_back({std::move(file), number, std::move(key)});
    if (hurry_ > 0 || queue_.size() >= kWakeBatch) Wake(lock, false);
}

void ClosePool::WaitUntilClosed(const PathText& key) {
    std::unique_lock lock(mutex_);
    if (!open_.contains(key)) return;
    Wake(lock, true);
    ++waiters_;
    fileClosed_.wait(lock, [&] { return !open_.contains(key); });
    --waiters_;
}

void ClosePool::Hurry(bool hurry) {
    std::unique_lock lock(mutex_);
    if (!hurry) {
        --hurry_;
        return;
    }
    ++hurry_;
    if (!queue_.empty()) Wake(lock, true);
}

void ClosePool::Drain() {
    std::unique_lock lock(mutex_);
    if (open_.empty()) return;
    Wake(lock, true);
    ++waiters_;
    fileClosed_.wait(lock, [&] { return open_.empty(); });
    --waiters_;
}

void ClosePool::Wake(std::unique_lock<std::mutex>& /*held*/, bool all) {
    // A thread that is busy takes the next file itself when it is done; threads are started as needed.
    std::size_t wanted = all ? queue_.size() : 1;
    for (std::size_t woken = 0; woken < idle_ && woken < wanted; ++woken)
        work_.notify_one();
    wanted = wanted > idle_ ? wanted - idle_ : 0;
    while (wanted-- > 0 && threads_.size() < kThreads)
        threads_.emplace_back([this] { Run(); });
}

void ClosePool::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (stopping_) return;
            ++idle_;
            work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            --idle_;
            continue;
        }
        Pending pending = std::move(queue_.front());
        queue_.pop_front();
        // More waiting than this thread takes on: another one joins in.
        if (queue_.size() >= kWakeBatch && idle_ > 0) work_.notify_one();
        lock.unlock();

        std::exception_ptr failure;
        try {
            pending.file->Close();
        } catch (...) {
            failure = std::current_exception();
        }
        pending.file.reset();
        closed_(pending.number, failure);

        lock.lock();
        open_.erase(open_.find(pending.key));
        if (waiters_ > 0) fileClosed_.notify_all();
    }
}

} // namespace zip
