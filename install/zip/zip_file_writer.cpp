#include "install/zip/zip_file_writer.h"

#include "install/zip/zip_error.h"

#include <zlib.h>

#include <utility>

namespace zip {

namespace {

// The place's path below the target as one text, to tell a file still being closed by its place.
PathText KeyOf(const Place& place) {
    PathText key;
    for (const PathText& folder : place.folders) {
        key += folder;
        key += '/';
    }
    return key + place.name;
}

} // namespace

FileWriter::~FileWriter() {
    if (!thread_.joinable()) return;
    Queue({Kind::Discard, {}}, true);
    WaitForAll();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        helperIdle_ = false;
    }
    jobsQueued_.notify_all();
    thread_.join();
}

void FileWriter::CreateFolders(const Place& folder) {
    Job job{Kind::CreateFolders, folder};
    if (log_ != nullptr) job.logMark = log_->Add(folder, std::nullopt);
    Queue(std::move(job), false);
}

void FileWriter::Open(const Place& file, std::uint64_t size) {
    Job job{Kind::Open, file};
    if (log_ != nullptr) job.logMark = log_->Add(file, size);
    Queue(std::move(job), false);
}

std::uint8_t* FileWriter::FreeChunk() {
    std::unique_lock lock(mutex_);
    if (!chunks_) {
        chunks_ = std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize * kChunkCount);
        for (std::size_t i = 0; i < kChunkCount; ++i)
            freeChunks_.push_back(chunks_.get() + i * kChunkSize);
    }
    if (freeChunks_.empty()) {
        WakeHelper();
        // Woken for half the chunks at once, not for each: small files free one chunk each.
        awaitsChunks_ = true;
        CallerWait(lock, [&] { return freeChunks_.size() >= kChunkCount / 2 || failure_; });
        awaitsChunks_ = false;
        if (freeChunks_.empty()) std::rethrow_exception(failure_);
    }
    std::uint8_t* chunk = freeChunks_.back();
    freeChunks_.pop_back();
    return chunk;
}

void FileWriter::Release(std::uint8_t* chunk) {
    std::lock_guard lock(mutex_);
    freeChunks_.push_back(chunk);
}

void FileWriter::Write(std::uint8_t* chunk, std::size_t count) {
    Job job{Kind::Write, {}};
    job.chunk = chunk;
    job.count = count;
    Queue(std::move(job), false);
}

void FileWriter::Close(Expected expected, std::optional<DosDateTime> times,
                       std::optional<std::uint8_t> dosAttributes) {
    Job job{Kind::Close, {}};
    job.expected = std::move(expected);
    job.times = times;
    job.dosAttributes = dosAttributes;
    Queue(std::move(job), false);
}

void FileWriter::DiscardCorrupted() {
    if (!thread_.joinable()) return;
    Queue({Kind::Discard, {}}, true);
    WaitForAll();
}

bool FileWriter::Done(const Progress& mark) const {
    return done_.jobs >= mark.jobs && done_.bytes >= mark.bytes && done_.files >= mark.files;
}

bool FileWriter::Reached(const Progress& mark) {
    std::lock_guard lock(mutex_);
    return Done(mark);
}

void FileWriter::WaitFor(const Progress& mark) {
    pool_.Hurry(true);
    std::unique_lock lock(mutex_);
    WakeHelper(); // it may be waiting for a fuller batch
    awaits_ = mark;
    CallerWait(lock, [&] { return failure_ || Done(mark); });
    awaits_.reset();
    const std::exception_ptr failure = Done(mark) ? nullptr : failure_;
    lock.unlock();
    pool_.Hurry(false);
    if (failure) std::rethrow_exception(failure);
}

void FileWriter::Check() {
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
}

void FileWriter::Finish() {
    WaitForAll();
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
}

void FileWriter::Abandon() {
    if (thread_.joinable()) Queue({Kind::Drop, {}}, true);
    Finish();
}

void FileWriter::Queue(Job job, bool wake) {
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    {
        std::lock_guard lock(mutex_);
        if (job.kind == Kind::Write) ++queuedChunks_;
        ++queued_.jobs;
        queued_.bytes += job.count;
        if (job.kind == Kind::Close) ++queued_.files;
        jobs_.push_back(std::move(job));
        // A helper at work takes the job without being told.
        if (wake || jobs_.size() >= kWakeBatch || queuedChunks_ >= kWakeChunks) WakeHelper();
    }
}

void FileWriter::WakeHelper() {
    // Told once: it counts as awake from here on, so that the jobs queued before it runs tell it nothing.
    if (!helperIdle_) return;
    helperIdle_ = false;
    jobsQueued_.notify_one();
}

void FileWriter::TellCaller() {
    if (!callerWaits_) return;
    // Only when what it waits for may have come: enough chunks, a failure, or the work it waits on done.
    const bool chunks = awaitsChunks_ && freeChunks_.size() >= kChunkCount / 2;
    const bool allDone = jobs_.empty() && busy_ == 0;
    if (!chunks && !failure_ && !allDone && !(awaits_ && Done(*awaits_))) return;
    callerWaits_ = false;
    jobsDone_.notify_all();
}

void FileWriter::WaitForAll() {
    {
        std::unique_lock lock(mutex_);
        WakeHelper();
        CallerWait(lock, [&] { return jobs_.empty() && busy_ == 0; });
    }
    // Every job is done, so no file is handed over any more.
    pool_.Drain();
}

void FileWriter::Fail(std::exception_ptr failure, std::uint64_t file) {
    if (!failure_ || file < failedFile_) {
        failure_ = std::move(failure);
        failedFile_ = file;
    }
}

void FileWriter::FileClosed(std::uint64_t number, std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    if (failure) {
        Fail(std::move(failure), number);
    } else if (!failure_ || number < failedFile_) {
        closedAhead_.insert(number);
        while (!closedAhead_.empty() && *closedAhead_.begin() == done_.files) {
            closedAhead_.erase(closedAhead_.begin());
            ++done_.files;
        }
    }
    TellCaller();
}

void FileWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (jobs_.empty()) {
            if (stopping_) return;
            helperIdle_ = true;
            jobsQueued_.wait(lock);
            helperIdle_ = false;
            continue;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        if (job.kind == Kind::Write) --queuedChunks_;
        ++busy_;
        const bool skip = failure_ != nullptr && job.kind != Kind::Drop && job.kind != Kind::Discard;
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
        if (failure) Fail(failure, handedOver_);
        if (!skip && !failure_) {
            ++done_.jobs;
            done_.bytes += job.count;
        }
        --busy_;
        TellCaller();
    }
}

void FileWriter::Perform(Job& job) {
    switch (job.kind) {
    case Kind::CreateFolders:
        if (log_ != nullptr) log_->StoreThrough(job.logMark);
        target_.CreateFolders(job.place);
        break;
    case Kind::Open:
        file_.reset();
        fileKey_ = KeyOf(job.place);
        // An earlier entry of the same name may still be closing: the system would refuse a second
        // opening while it is.
        pool_.WaitUntilClosed(fileKey_);
        if (log_ != nullptr) log_->StoreThrough(job.logMark);
        file_ = target_.CreateFile(job.place);
        fileCrc_ = 0;
        break;
    case Kind::Write:
        fileCrc_ = static_cast<std::uint32_t>(crc32_z(fileCrc_, job.chunk, job.count));
        file_->Write(job.chunk, job.count);
        break;
    case Kind::Close:
        if (fileCrc_ != job.expected->crc32) {
            corrupted_ = std::move(file_);
            throw CrcMismatch(job.expected->shown);
        }
        // Through the open file, before it is closed: its name could lead elsewhere by then.
        file_->SetTimesAndAttributes(job.times, job.dosAttributes);
        pool_.Close(std::move(file_), handedOver_++, std::move(fileKey_));
        break;
    case Kind::Drop:
        file_.reset();
        break;
    case Kind::Discard:
        if (corrupted_) corrupted_->Remove();
        corrupted_.reset();
        file_.reset();
        break;
    }
}

} // namespace zip
