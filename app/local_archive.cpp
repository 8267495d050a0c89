#include "app/local_archive.h"

#include "base/text.h"
#include "install/zip/zip_error.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// The block of a second pass over the file: large enough for few reads, small enough to serve the window
// between them.
constexpr std::size_t kRereadBlockSize = 1 << 20;

} // namespace

LocalArchive::LocalArchive(const std::filesystem::path& path, const std::wstring& packageName,
                           std::function<void()> serveWindow)
    : packageName_(packageName), serveWindow_(std::move(serveWindow)),
      file_(path, FileOpenMode::CreateOrEmpty) {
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

void LocalArchive::SetSize(std::int64_t size) {
    file_.SetSize(size);
    if (size == 0) {
        // Whatever was hashed is gone with the bytes; the next write starts a new run.
        writtenHash_.emplace(Utf8(packageName_));
        hashed_ = 0;
        hashCoversWrites_ = true;
        return;
    }
    // Growing the file adds bytes after the run, which reach the hash when they are written; cutting it
    // below what was hashed takes hashed bytes away.
    if (size < hashed_) hashCoversWrites_ = false;
}

PackageDigest LocalArchive::DigestOfWhatIsWritten(const std::function<void()>& afterBlock) {
    const std::int64_t size = file_.Size();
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
