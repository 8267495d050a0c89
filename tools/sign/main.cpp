// valdera-sign: the publisher's tool. Makes the key pair once, signs each package in place, and checks
// packages as the installer does.
#include "install/package_signature.h"
#include "tools/sign/package_review.h"
#include "tools/sign/publisher_keys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: valdera-sign keygen DIR\n"
    "         writes DIR/publisher.pem (the private key, readable by its owner only) and "
    "DIR/publisher.pub.pem\n"
    "       valdera-sign sign [--list] --key PRIVATE.pem PACKAGE...\n"
    "         reads each package with the installer's reader and signs it in place, under its own file\n"
    "         name, unless the installer would refuse it\n"
    "       valdera-sign verify [--list] --pubkey PUBLIC.pem PACKAGE...\n"
    "         checks that each package carries the key's signature under its own file name and that the\n"
    "         installer would install it\n"
    "       --list prints what the installer would install from each package: its files with their sizes,\n"
    "         and its folders\n"
    "exit status: 0 done; 1 a package failed (\"PACKAGE: reason\" on standard error) or a key file exists;\n"
    "             2 bad usage or a key that cannot be used\n";

// Exit codes.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

// Blocks read while hashing a package: large, for the speed of a few hundred megabytes.
constexpr std::size_t kReadBlockSize = std::size_t{1} << 20;

constexpr mode_t kPrivateKeyMode = 0600;
constexpr mode_t kPublicKeyMode = 0644;

[[noreturn]] void FailOnFile(const fs::path& path, const std::string& what) {
    throw EPackageSignatureError("Cannot " + what + " \"" + path.string() + "\": " + std::strerror(errno));
}

class File {
public:
    File(const fs::path& path, int flags, mode_t mode = 0)
        : path_(path), fd_(open(path.c_str(), flags, mode)) {
        if (fd_ < 0) FailOnFile(path, "open");
    }
    ~File() { close(fd_); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    void ReadAt(std::uint64_t offset, char* data, std::size_t size) const {
        while (size > 0) {
            const ssize_t got = pread(fd_, data, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) FailOnFile(path_, "read");
            data += got;
            size -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
    }
    void WriteAt(std::uint64_t offset, const std::string& bytes) const {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t put =
                pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) FailOnFile(path_, "write");
            done += static_cast<std::size_t>(put);
        }
    }
    void Truncate(std::uint64_t size) const {
        if (ftruncate(fd_, static_cast<off_t>(size)) != 0) FailOnFile(path_, "cut");
    }
    std::uint64_t Size() const {
        struct stat facts;
        if (fstat(fd_, &facts) != 0) FailOnFile(path_, "examine");
        return static_cast<std::uint64_t>(facts.st_size);
    }

private:
    fs::path path_;
    int fd_;
};

// Nothing is written before the signature is made: a package that cannot be signed, or that the installer
// would refuse, stays as it was. Returns what the installer would install from it.
std::vector<InstalledItem> SignInPlace(const fs::path& path, const SigningKey& key) {
    const File file(path, O_RDWR | O_CLOEXEC);
    const std::uint64_t size = file.Size();
    std::string tail(static_cast<std::size_t>(std::min<std::uint64_t>(size, kSigningTailSize)), '\0');
    file.ReadAt(size - tail.size(), tail.data(), tail.size());
    PackageSigning signing(path.filename().string(), tail, size);
    std::vector<InstalledItem> installed = ReadAsInstaller(path);
    std::string block(kReadBlockSize, '\0');
    for (std::uint64_t at = 0; at < signing.KeptSize();) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), signing.KeptSize() - at));
        file.ReadAt(at, block.data(), count);
        signing.Update(block.data(), count);
        at += count;
    }
    const std::string ending = signing.Ending(key.Sign(signing.Digest()));
    file.WriteAt(signing.KeptSize(), ending);
    file.Truncate(signing.KeptSize() + ending.size());
    return installed;
}

void WriteNewFile(const fs::path& path, const std::string& text, mode_t mode) {
    const File file(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    file.WriteAt(0, text);
}

int KeyGen(const fs::path& folder) {
    const fs::path privatePath = folder / "publisher.pem";
    const fs::path publicPath = folder / "publisher.pub.pem";
    for (const fs::path& path : {privatePath, publicPath}) {
        if (fs::exists(path)) {
            std::cerr << "valdera-sign: " << path.string() << " exists: a key is never overwritten\n";
            return kFailed;
        }
    }
    const KeyPairPem pair = GenerateKeyPair();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        std::cerr << "valdera-sign: cannot make " << folder.string() << ": " << error.message() << "\n";
        return kFailed;
    }
    WriteNewFile(privatePath, pair.privatePem, kPrivateKeyMode);
    WriteNewFile(publicPath, pair.publicPem, kPublicKeyMode);
    std::cout << "private key: " << privatePath.string() << " (keep it secret; it signs the packages)\n"
              << "public key:  " << publicPath.string() << " (build the installer with it)\n";
    return kDone;
}

// The command's key option and its packages; nothing when the arguments do not fit.
struct KeyAndPackages {
    fs::path key;
    std::vector<fs::path> packages;
};

std::optional<KeyAndPackages> ParseKeyAndPackages(const std::vector<std::string>& arguments,
                                                  const std::string& option) {
    KeyAndPackages parsed;
    bool haveKey = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        if (arguments[at] == option && at + 1 < arguments.size() && !haveKey) {
            parsed.key = arguments[++at];
            haveKey = true;
        } else if (arguments[at].starts_with("-")) {
            return std::nullopt;
        } else {
            parsed.packages.emplace_back(arguments[at]);
        }
    }
    if (!haveKey || parsed.packages.empty()) return std::nullopt;
    return parsed;
}

// Runs `each` on every package; a failure is reported and the others still run.
template <class Each> int ForEachPackage(const std::vector<fs::path>& packages, Each each) {
    int result = kDone;
    for (const fs::path& package : packages) {
        try {
            each(package);
        } catch (const EPackageSignatureError& error) {
            std::cerr << package.string() << ": " << error.what() << "\n";
            result = kFailed;
        }
    }
    return result;
}

int Run(const std::vector<std::string>& arguments) {
    if (arguments.size() == 2 && arguments[0] == "keygen") return KeyGen(arguments[1]);
    if (arguments.empty() || (arguments[0] != "sign" && arguments[0] != "verify")) {
        std::cerr << kUsage;
        return kBadUsage;
    }
    const bool signing = arguments[0] == "sign";
    std::vector<std::string> options(arguments.begin() + 1, arguments.end());
    const bool list = std::erase(options, std::string("--list")) > 0;
    const auto parsed = ParseKeyAndPackages(options, signing ? "--key" : "--pubkey");
    if (!parsed) {
        std::cerr << kUsage;
        return kBadUsage;
    }
    try {
        if (signing) {
            const SigningKey key(parsed->key);
            return ForEachPackage(parsed->packages, [&](const fs::path& package) {
                const std::vector<InstalledItem> installed = SignInPlace(package, key);
                if (list) std::cout << InstallListing(package, installed);
            });
        }
        const PublisherKey key = ReadPublicKey(parsed->key);
        return ForEachPackage(parsed->packages, [&](const fs::path& package) {
            VerifyPackageFile(package, package.filename().string(), key);
            const std::vector<InstalledItem> installed = ReadAsInstaller(package);
            if (list) std::cout << InstallListing(package, installed);
        });
    } catch (const EPackageSignatureError& error) {
        // Only the key's reading raises here: every package's failure is reported by ForEachPackage.
        std::cerr << "valdera-sign: " << error.what() << "\n";
        return kBadUsage;
    }
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::cerr << "valdera-sign: " << error.what() << "\n";
        return kFailed;
    }
}
