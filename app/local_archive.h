// Cliente.zip in the install folder, from the first byte of the transfer to the last file extracted: one
// open file that nobody else can write, rename or delete while it is open, so that the bytes whose signature
// is checked are the bytes that are extracted.
#pragma once

#include "core/file/file_stream.h"
#include "install/trust/background_package_hasher.h"
#include "install/trust/package_signature.h"
#include "install/zip/zip_source.h"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class LocalArchive final : public TStream {
public:
    // Creates or empties the file `path` names inside the folder held by `folder` (its full path), through
    // that handle: a folder put in the path's place since it was opened is not written into. Raises as
    // TFileStream does, EPathIsLink for a link in the file's place. `packageName` is the name the package
    // was asked for: the publisher must have signed it under that name.
    // `serveWindow`, when set, runs while a write waits for the hash to catch up.
    LocalArchive(HANDLE folder, const std::filesystem::path& path, const std::wstring& packageName,
                 std::function<void()> serveWindow = {});

    // The transfer writes here. The bytes are hashed as they are written (on a thread of their own) while
    // they come as one run from the start of the file, so that the check needs no second pass.
    void Write(const char* data, std::size_t count) override;
    std::int64_t Position() const override { return file_.Position(); }
    std::int64_t Size() const override { return file_.Size(); }
    // A transfer that resumes goes on writing at the end of what it wrote, and the run and its hash go on
    // with it; one that starts over empties the file (size 0), and the hash starts over too.
    void SetSize(std::int64_t size) override;
    std::optional<std::int64_t> FreeSpace() const override { return file_.FreeSpace(); }
    // A transfer over several connections writes each part where it belongs. The hash follows the run from
    // the start: a write that continues it is hashed as it comes, and what arrived ahead of the run is read
    // back through the handle once the run reaches it, a block after each write, so that the check at the
    // end reads again only what the run had not reached by then.
    bool TakesWritesAt() const override { return true; }
    void WriteAt(std::int64_t offset, const char* data, std::size_t count) override;

    // Raises ESignatureRefused unless the publisher's key signed what the file holds for this product, under
    // the package's name, at `minimumRelease` or a later release. Where the hash of the writes does not cover
    // the file (a redirect's body before it, a transfer cut back), the file is read again through its
    // handle, and `afterBlock` runs after each block read.
    // Returns what the package was signed for.
    SignedRelease VerifySignature(const PublisherKey& key, std::uint64_t minimumRelease,
                                  const std::function<void()>& afterBlock);

    // The archive's bytes, read through the same handle (for TZipFile::ExtractZipFile).
    zip::ZipSource& Bytes() { return bytes_; }

    // Deletes the file through its handle and closes it; the archive is of no further use.
    void Delete() { file_.Delete(); }

    const std::wstring& PackageName() const { return packageName_; }

private:
    class FileBytes final : public zip::ZipSource {
    public:
        explicit FileBytes(const TFileStream& file) : file_(file) {}
        std::uint64_t Size() const override;
        void ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override;

    private:
        const TFileStream& file_;
    };

    PackageDigest DigestOfWhatIsWritten(const std::function<void()>& afterBlock);
    // Hashes what was written ahead of the run and now continues it, up to `most` bytes, read back through
    // the handle.
    void CatchUp(std::int64_t most, const std::function<void()>& afterBlock);

    std::wstring packageName_;
    std::function<void()> serveWindow_;
    TFileStream file_;
    FileBytes bytes_{file_};
    std::optional<BackgroundPackageHasher> writtenHash_;
    // Bytes from the file's start that writtenHash_ has seen, while they are still what the file holds.
    std::int64_t hashed_ = 0;
    bool hashCoversWrites_ = true;
    // Spans written at offsets past hashed_ (first -> end, merged), not yet hashed.
    std::map<std::int64_t, std::int64_t> ahead_;
    std::unique_ptr<char[]> catchUpBlock_; // made at the first read back
};
