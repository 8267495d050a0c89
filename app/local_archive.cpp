#include "app/local_archive.h"

#include "base/folder_files.h"
#include "base/system_error.h"
#include "base/text.h"
#include "install/zip/zip_error.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// The block of a second pass over the file: large enough for few reads, small enough to serve the window
// between them.
constexpr std::size_t kRereadBlockSize = 1 << 20;
// What arrived ahead of the run is read back in blocks of this size, one after each write at an offset:
// several times the largest write (a block of the transfer, 32 KiB), so the run catches up while the
// transfer goes on, and as large as a batch of the hash, which takes it without waiting.
constexpr std::size_t kCatchUpBlockSize = BackgroundPackageHasher::kBatchBytes;

// For reading back, writing and deleting through the one handle, sharing nothing, as a stream opened by its
// path.
constexpr ACCESS_MASK kArchiveAccess = GENERIC_READ | GENERIC_WRITE | DELETE;

[[noreturn]] void RefuseCreation(const std::filesystem::path& path, NTSTATUS status) {
    throw EFCreateError("Cannot create file \"" + Utf8(path) + "\". " + SystemErrorText(ErrorCodeOf(status)));
}

// The archive's file inside the held folder: made new, or else opened as it is and emptied only once it is
// known to be no link (Wine follows one whatever the flags, and would empty what it names).
SystemFile CreateArchiveIn(HANDLE folder, const std::filesystem::path& path) {
    const std::wstring name = path.filename().native();
    OpenedIn opened = OpenIn(folder, name, kArchiveAccess, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE);
    if (opened.status == kStatusNameCollision) {
        opened = OpenIn(folder, name, kArchiveAccess, 0, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
        // A link to nothing is there for a new file and missing for an opening under Wine, which shows it
        // only to a query by path.
        if (!NT_SUCCESS(opened.status) && IsReparsePoint(GetFileAttributesW(path.c_str())))
            throw EPathIsLink(path);
        if (!NT_SUCCESS(opened.status)) RefuseCreation(path, opened.status);
        if (IsLinkInPlace(folder, opened.handle.Get(), name, path.native())) throw EPathIsLink(path);
        if (!SetEndOfFile(opened.handle.Get()))
            throw EFCreateError("Cannot create file \"" + Utf8(path) + "\". " +
                                SystemErrorText(static_cast<int>(GetLastError())));
    }
    if (!NT_SUCCESS(opened.status)) RefuseCreation(path, opened.status);
    return SystemFile(opened.handle.Release());
}

} // namespace

LocalArchive::LocalArchive(HANDLE folder, const std::filesystem::path& path, const std::wstring& packageName,
                           std::function<void()> serveWindow)
    : packageName_(packageName), serveWindow_(std::move(serveWindow)),
      file_(CreateArchiveIn(folder, path), path) {
    writtenHash_.emplace(Utf8(packageName_));
}

void LocalArchive::Write(const char* data, std::size_t count) {
    const bool inRun = hashCoversWrites_ && file_.Position() == hashed_;
    hashCoversWrites_ = false; // unless the whole write lands
    file_.Write(data, count);
    if (!inRun) return;
    writtenHash_->Update(data, count, serveWindow_);
    hashed_ += static_cast<std::int64_t>(count);
    hashCoversWrites_ = true;
}

void LocalArchive::WriteAt(std::int64_t offset, const char* data, std::size_t count) {
    file_.WriteAt(offset, data, count);
    if (!hashCoversWrites_ || count == 0) return;
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    if (offset < hashed_) {
        // Hashed bytes written again: the hash of the writes no longer tells what the file holds.
        hashCoversWrites_ = false;
        return;
    }
    if (offset == hashed_) {
        writtenHash_->Update(data, count, serveWindow_);
        hashed_ = end;
    } else {
        auto at = ahead_.upper_bound(offset);
        if (at != ahead_.begin() && std::prev(at)->second >= offset) --at;
        std::int64_t first = offset;
        std::int64_t last = end;
        while (at != ahead_.end() && at->first <= last) {
            first = std::min(first, at->first);
            last = std::max(last, at->second);
            at = ahead_.erase(at);
        }
        ahead_[first] = last;
    }
    CatchUp(static_cast<std::int64_t>(kCatchUpBlockSize), {});
}

void LocalArchive::CatchUp(std::int64_t most, const std::function<void()>& afterBlock) {
    while (most > 0 && !ahead_.empty() && ahead_.begin()->first <= hashed_) {
        const auto span = ahead_.begin();
        if (span->second <= hashed_) {
            ahead_.erase(span);
            continue;
        }
        if (!catchUpBlock_) catchUpBlock_ = std::make_unique_for_overwrite<char[]>(kCatchUpBlockSize);
        const auto count = static_cast<std::size_t>(
            std::min({span->second - hashed_, most, static_cast<std::int64_t>(kCatchUpBlockSize)}));
        file_.ReadAt(hashed_, catchUpBlock_.get(), count);
        writtenHash_->Update(catchUpBlock_.get(), count, serveWindow_);
        hashed_ += static_cast<std::int64_t>(count);
        most -= static_cast<std::int64_t>(count);
        if (afterBlock) afterBlock();
    }
    if (ahead_.empty()) catchUpBlock_.reset();
}

void LocalArchive::SetSize(std::int64_t size) {
    file_.SetSize(size);
    if (size == 0) {
        // Whatever was hashed is gone with the bytes; the next write starts a new run.
        writtenHash_.emplace(Utf8(packageName_));
        hashed_ = 0;
        hashCoversWrites_ = true;
        ahead_.clear();
        return;
    }
    // Growing the file adds bytes after the run, which reach the hash when they are written; cutting it
    // below what was hashed takes hashed bytes away, and below what was written ahead takes those.
    if (size < hashed_) hashCoversWrites_ = false;
    while (!ahead_.empty() && std::prev(ahead_.end())->second > size) {
        const auto last = std::prev(ahead_.end());
        if (last->first >= size)
            ahead_.erase(last);
        else
            last->second = size;
    }
}

PackageDigest LocalArchive::DigestOfWhatIsWritten(const std::function<void()>& afterBlock) {
    const std::int64_t size = file_.Size();
    if (hashCoversWrites_) CatchUp(size - hashed_, afterBlock);
    if (hashCoversWrites_ && hashed_ == size) return writtenHash_->Finish(afterBlock);
    PackageHasher again(Utf8(packageName_));
    const auto block = std::make_unique_for_overwrite<char[]>(kRereadBlockSize);
    for (std::int64_t offset = 0; offset < size;) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(kRereadBlockSize, size - offset));
        file_.ReadAt(offset, block.get(), count);
        again.Update(block.get(), count);
        offset += static_cast<std::int64_t>(count);
        if (afterBlock) afterBlock();
    }
    return again.Finish();
}

SignedRelease LocalArchive::VerifySignature(const PublisherKey& key, std::uint64_t minimumRelease,
                                            const std::function<void()>& afterBlock) {
    return VerifyPackageSignature(DigestOfWhatIsWritten(afterBlock), key, minimumRelease);
}

std::uint64_t LocalArchive::FileBytes::Size() const {
    return static_cast<std::uint64_t>(file_.Size());
}

void LocalArchive::FileBytes::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
    try {
        file_.ReadAt(static_cast<std::int64_t>(offset), buffer, count);
    } catch (const EStreamError&) {
        throw EZipError(zip::kStreamRead);
    }
}
