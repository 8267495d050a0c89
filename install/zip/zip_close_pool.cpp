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

void ClosePool::Wake(std::unique_lock<Mutex>& /*held*/, bool all) {
    // A thread that is busy takes the next files itself when it is done; threads are started as needed.
    // A thread told to wake counts as awake, so that a file handed over before it runs wakes no other.
    std::size_t wanted = all ? (queue_.size() + kWakeBatch - 1) / kWakeBatch : 1;
    for (; wanted > 0 && idle_ > told_; --wanted) {
        ++told_;
        work_.notify_one();
    }
    // Unless someone waits, a thread is started only for files the busy ones will not take at their next
    // turn: where closing is cheap, two or three threads keep up, and each costs memory as long as it lives.
    const std::size_t busy = threads_.size() - (idle_ - told_);
    if (!all && queue_.size() <= busy * kWakeBatch) return;
    // A busy machine also leaves files waiting, and more threads would only share its cores.
    const std::size_t most = slowCloses_ > 0 && slowCloses_ * 2 >= closes_ ? kThreads : kCheapThreads;
    for (; wanted > 0 && threads_.size() < most; --wanted)
        threads_.emplace_back([this] { Run(); });
}

void ClosePool::Run() {
    std::unique_lock lock(mutex_);
    std::vector<Pending> taken;
    for (;;) {
        if (queue_.empty()) {
            if (stopping_) return;
            ++idle_;
            work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (told_ > 0) --told_;
            continue;
        }
        // A batch at a time: files handed over meanwhile gather for the next thread's wake-up.
        while (!queue_.empty() && taken.size() < kWakeBatch) {
            taken.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
        lock.unlock();

        std::uint64_t slow = 0;
        for (Pending& pending : taken) {
            std::exception_ptr failure;
            const auto start = std::chrono::steady_clock::now();
            try {
                pending.file->Close();
            } catch (...) {
                failure = std::current_exception();
            }
            if (std::chrono::steady_clock::now() - start >= kSlowClose) ++slow;
            pending.file.reset();
            closed_(pending.number, failure);
        }

        lock.lock();
        closes_ += taken.size();
        slowCloses_ += slow;
        for (const Pending& pending : taken)
            open_.erase(open_.find(pending.key));
        taken.clear();
        if (waiters_ > 0) fileClosed_.notify_all();
    }
}

} // namespace zip
