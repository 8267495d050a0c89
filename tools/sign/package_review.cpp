/*
 * Finds out what a package would install by running the installer's own zip extraction on it, with
 * an in-memory file system as the target, so nothing is written to disk. ReadAsInstaller feeds the
 * package file to the extractor through PackageSource and turns the resulting tree into a flat
 * list, which InstallListing formats as text. File and zip failures both leave as
 * EPackageSignatureError, so callers need to handle just one type for them.
 */
#include "tools/sign/package_review.h"

#include "install/trust/package_signature.h"
#include "install/zip/zip_file.h"
#include "install/zip/zip_memory_fs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The package's bytes, as the installer's reader asks for them.
class PackageSource final : public zip::ZipSource {
public:
    explicit PackageSource(const std::filesystem::path& path)
        : path_(path), fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) Fail("open");
        struct stat facts;
        if (fstat(fd_, &facts) != 0) Fail("examine");
        // The size is taken once, at opening; Size() keeps giving this value even if the file
        // changes later.
        size_ = static_cast<std::uint64_t>(facts.st_size);
    }
    ~PackageSource() override { close(fd_); }
    PackageSource(const PackageSource&) = delete;
    PackageSource& operator=(const PackageSource&) = delete;

    std::uint64_t Size() const override { return size_; }
    // Fills the whole buffer or throws: pread may return fewer bytes than asked, so the loop goes
    // on from where it stopped. Reaching the end of the file early counts as a failure.
    void ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override {
        while (count > 0) {
            const ssize_t got = pread(fd_, buffer, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) Fail("read");
            buffer += got;
            offset += static_cast<std::uint64_t>(got);
            count -= static_cast<std::size_t>(got);
        }
    }

private:
    [[noreturn]] void Fail(const char* what) const {
        throw EPackageSignatureError(std::string("Cannot ") + what + " \"" + path_.string() +
                                     "\": " + std::strerror(errno));
    }

    std::filesystem::path path_;
    int fd_;
    std::uint64_t size_ = 0;
};

} // namespace

std::vector<InstalledItem> ReadAsInstaller(const std::filesystem::path& package) {
    PackageSource source(package);
    zip::MemoryFileSystem files;
    try {
        TZipFile::ExtractZipFile(source, files, "install folder");
    } catch (const EZipError& error) {
        // Read failures from PackageSource already have this type and pass through unchanged,
        // without the refusal wording.
        throw EPackageSignatureError(std::string("The installer would refuse this package: ") + error.what());
    }
    std::vector<InstalledItem> items;
    for (const auto& [path, item] : files.Items())
        items.push_back({path, item.kind == zip::MemoryFileSystem::Kind::Folder, item.size});
    return items;
}

std::string InstallListing(const std::filesystem::path& package, const std::vector<InstalledItem>& items) {
    // Sizes stand right-aligned in a column wide enough for any file of a package.
    constexpr std::size_t kSizeColumn = 12;
    std::size_t fileCount = 0;
    std::uint64_t bytes = 0;
    std::string lines;
    for (const InstalledItem& item : items) {
        const std::string size = item.folder ? "" : std::to_string(item.size);
        // A size of 1234 gets 8 spaces before it, and a folder gets 12 in place of a size. The min
        // keeps the unsigned subtraction from wrapping when a size has more than 12 digits.
        lines += std::string(kSizeColumn - std::min(size.size(), kSizeColumn), ' ') + size + "  " +
                 item.path + (item.folder ? "/\n" : "\n");
        if (!item.folder) {
            ++fileCount;
            bytes += item.size;
        }
    }
    return package.string() + ": installs " + std::to_string(fileCount) + " files, " + std::to_string(bytes) +
           " bytes, and " + std::to_string(items.size() - fileCount) + " folders\n" + lines;
}
