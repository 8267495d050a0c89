#include "install/zip/zip_file_writer.h"

#include <utility>

namespace zip {

FileWriter::~FileWriter() {
    if (!thread_.joinable()) return;
    Queue({Kind::Drop, {}}, true);
    {
        std::unique_lock lock(mutex_);
        WaitForAll(lock);
        stopping_ = true;
    }
    jobsQueued_.notify_all();
    thread_.join();
}

void FileWriter::CreateFolders(const Place& folder) {
    Queue({Kind::CreateFolders, folder}, false);
}

void FileWriter::Open(const Place& file) {
    Queue({Kind::Open, file}, false);
}

std::uint8_t* FileWriter::FreeChunk() {
    std::unique_lock lock(mutex_);
    if (!chunks_) {
        chunks_ = std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize * kChunkCount);
        for (std::size_t i = 0; i < kChunkCount; ++i)
            freeChunks_.push_back(chunks_.get() + i * kChunkSize);
    }
    if (freeChunks_.empty()) {
        jobsQueued_.notify_all();
        jobsDone_.wait(lock, [&] { return !freeChunks_.empty(); });
    }
    std::uint8_t* chunk = freeChunks_.back();
    freeChunks_.pop_back();
    return chunk;
}

void FileWriter::Release(std::uint8_t* chunk) {
    {
        std::lock_guard lock(mutex_);
        freeChunks_.push_back(chunk);
    }
}

void FileWriter::Write(std::uint8_t* chunk, std::size_t count) {
    Job job{Kind::Write, {}};
    job.chunk = chunk;
    job.count = count;
    Queue(std::move(job), false);
}

void FileWriter::Close(std::optional<DosDateTime> times, std::optional<std::uint8_t> dosAttributes) {
    Job job{Kind::Close, {}};
    job.times = times;
    job.dosAttributes = dosAttributes;
    Queue(std::move(job), false);
}

void FileWriter::Remove() {
    Queue({Kind::Remove, {}}, true);
}

bool FileWriter::Reached(const Progress& mark) {
    std::lock_guard lock(mutex_);
    return done_.jobs >= mark.jobs && done_.bytes >= mark.bytes;
}

void FileWriter::WaitFor(const Progress& mark) {
    std::unique_lock lock(mutex_);
    jobsQueued_.notify_all(); // the helper may be waiting for a fuller batch
    const auto reached = [&] { return done_.jobs >= mark.jobs && done_.bytes >= mark.bytes; };
    jobsDone_.wait(lock, [&] { return failure_ || reached(); });
    if (!reached()) std::rethrow_exception(failure_);
}

void FileWriter::Check() {
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
}

void FileWriter::Finish() {
    std::unique_lock lock(mutex_);
    WaitForAll(lock);
    if (failure_) std::rethrow_exception(failure_);
}

void FileWriter::Abandon() {
    if (thread_.joinable()) Queue({Kind::Drop, {}}, true);
    std::unique_lock lock(mutex_);
    WaitForAll(lock);
    if (failure_) std::rethrow_exception(failure_);
}

void FileWriter::Queue(Job job, bool wake) {
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    {
        std::lock_guard lock(mutex_);
        if (job.kind == Kind::Write) ++queuedChunks_;
        ++queued_.jobs;
        queued_.bytes += job.count;
        jobs_.push_back(std::move(job));
        wake = wake || jobs_.size() >= kWakeBatch || queuedChunks_ >= kWakeChunks;
    }
    if (wake) jobsQueued_.notify_all();
}

void FileWriter::WaitForAll(std::unique_lock<std::mutex>& lock) {
    jobsQueued_.notify_all();
    jobsDone_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
}

void FileWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        jobsQueued_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        if (job.kind == Kind::Write) --queuedChunks_;
        ++busy_;
        const bool skip = failure_ != nullptr && job.kind != Kind::Drop;
        lock.unlock();

        std::exception_ptr failure;
        if (!skip) {
            try {
                Perform(job);
            } catch (...) {
                failure = std::current_exception();
                file_.reset(); // a partly written file stays as it is
            }
        }

        lock.lock();
        if (job.chunk != nullptr) freeChunks_.push_back(job.chunk);
        if (failure && !failure_) failure_ = failure;
        if (!skip && !failure_) {
            ++done_.jobs;
            done_.bytes += job.count;
        }
        --busy_;
        jobsDone_.notify_all();
    }
}

void FileWriter::Perform(Job& job) {
    switch (job.kind) {
    case Kind::CreateFolders:
        target_.CreateFolders(job.place);
        break;
    case Kind::Open:
        file_.reset();
        file_ = target_.CreateFile(job.place);
        break;
    case Kind::Write:
        file_->Write(job.chunk, job.count);
        break;
    case Kind::Close:
        if (job.times) file_->SetTimes(*job.times);
        // Through the open file, before it is closed: its name could lead elsewhere by then.
        if (job.dosAttributes) file_->SetDosAttributes(*job.dosAttributes);
        file_.reset();
        break;
    case Kind::Remove:
        file_->Remove();
        file_.reset();
        break;
    case Kind::Drop:
        file_.reset();
        break;
    }
}

} // namespace zip
