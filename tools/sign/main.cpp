// valdera-sign: the publisher's tool. Makes the key pair once, signs each package in place, and checks
// packages as the installer does.
#include "base/text.h"
#include "install/trust/package_names.h"
#include "install/trust/package_signature.h"
#include "install/trust/signature_format.h"
#include "tools/sign/package_review.h"
#include "tools/sign/publisher_keys.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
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
    "       valdera-sign sign [--list] --key PRIVATE.pem --release N [--allow-readable-key] PACKAGE...\n"
    "         reads each package with the installer's reader and signs it in place as release N (a whole\n"
    "         number of at most 18 digits), under its own file name, unless the installer would refuse\n"
    "         it; refuses a private key that its group or others can read, unless --allow-readable-key\n"
    "       valdera-sign verify [--list] --pubkey PUBLIC.pem [--as NAME] [--minimum-release N] PACKAGE...\n"
    "         checks that each package carries the key's signature under its own file name, or under\n"
    "         NAME, the name it will be served as (one package), and that the installer would install it;\n"
    "         with --minimum-release, as an installer built with that minimum checks it\n"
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
// Who besides the owner may read a private key that signs without --allow-readable-key: nobody.
constexpr mode_t kReadableByOthers = S_IRGRP | S_IROTH;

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
std::vector<InstalledItem> SignInPlace(const fs::path& path, const SigningKey& key, std::uint64_t release) {
    const File file(path, O_RDWR | O_CLOEXEC);
    const std::uint64_t size = file.Size();
    std::string tail(static_cast<std::size_t>(std::min<std::uint64_t>(size, kSigningTailSize)), '\0');
    file.ReadAt(size - tail.size(), tail.data(), tail.size());
    PackageSigning signing(path.filename().string(), release, tail, size);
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

// A command's options and its packages.
struct Arguments {
    std::map<std::string, std::string> values; // option -> value
    std::set<std::string> flags;
    std::vector<fs::path> packages;
};

// The arguments after the command; nothing when they do not fit: an option that the command does not take,
// one given twice, or one without its value.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& arguments,
                                        const std::set<std::string>& valued,
                                        const std::set<std::string>& flags) {
    Arguments parsed;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (valued.contains(argument)) {
            if (at + 1 == arguments.size() || parsed.values.contains(argument)) return std::nullopt;
            parsed.values[argument] = arguments[++at];
        } else if (flags.contains(argument)) {
            if (!parsed.flags.insert(argument).second) return std::nullopt;
        } else if (argument.starts_with("-")) {
            return std::nullopt;
        } else {
            parsed.packages.emplace_back(argument);
        }
    }
    if (parsed.packages.empty()) return std::nullopt;
    return parsed;
}

// A release number given as an option's value; nothing when the value is not one.
std::optional<std::uint64_t> ReleaseOption(const Arguments& arguments, const std::string& option) {
    const auto value = arguments.values.find(option);
    if (value == arguments.values.end()) return std::nullopt;
    return signature::ParseRelease(value->second);
}

// A private key that others can read is a key that others may have: signing refuses it unless told that
// it is kept safe some other way. A key that cannot be examined is left to its reading to report.
void RefuseReadableKey(const fs::path& key) {
    struct stat facts;
    if (stat(key.c_str(), &facts) != 0 || (facts.st_mode & kReadableByOthers) == 0) return;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(facts.st_mode & 07777));
    throw EPackageSignatureError("the private key \"" + key.string() +
                                 "\" can be read by others than its owner (mode " + mode +
                                 "): make it private (chmod 600), or sign with --allow-readable-key if it is "
                                 "kept safe otherwise");
}

// Installers ask the server for three names only, and a package is signed and checked under its name: one
// named otherwise (another spelling, a copy's name) is refused by every installer, whatever this tool says.
void WarnOfUnservedName(const fs::path& package, const std::string& name) {
    if (std::any_of(kPackageNames.begin(), kPackageNames.end(),
                    [&](const wchar_t* served) { return Utf8(served) == name; }))
        return;
    std::cerr << "valdera-sign: warning: " << package.string() << " is taken as \"" << name
              << "\", a name the installer never asks for (";
    for (std::size_t at = 0; at < kPackageNames.size(); ++at)
        std::cerr << (at > 0 ? ", " : "") << Utf8(kPackageNames[at]);
    std::cerr << "); name the file as it will be served, or give that name with --as NAME\n";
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

int Sign(const Arguments& arguments) {
    const auto release = ReleaseOption(arguments, "--release");
    if (!arguments.values.contains("--key") || !release) {
        std::cerr << kUsage;
        return kBadUsage;
    }
    const fs::path keyFile = arguments.values.at("--key");
    if (!arguments.flags.contains("--allow-readable-key")) RefuseReadableKey(keyFile);
    const SigningKey key(keyFile);
    return ForEachPackage(arguments.packages, [&](const fs::path& package) {
        WarnOfUnservedName(package, package.filename().string());
        const std::vector<InstalledItem> installed = SignInPlace(package, key, *release);
        if (arguments.flags.contains("--list")) std::cout << InstallListing(package, installed);
    });
}

int Verify(const Arguments& arguments) {
    const auto as = arguments.values.find("--as");
    const bool minimumGiven = arguments.values.contains("--minimum-release");
    const auto minimumRelease = ReleaseOption(arguments, "--minimum-release");
    if (!arguments.values.contains("--pubkey") || (minimumGiven && !minimumRelease) ||
        (as != arguments.values.end() && arguments.packages.size() != 1)) {
        std::cerr << kUsage;
        return kBadUsage;
    }
    const PublisherKey key = ReadPublicKey(arguments.values.at("--pubkey"));
    return ForEachPackage(arguments.packages, [&](const fs::path& package) {
        const std::string name = as != arguments.values.end() ? as->second : package.filename().string();
        WarnOfUnservedName(package, name);
        VerifyPackageFile(package, name, key, minimumRelease.value_or(0));
        const std::vector<InstalledItem> installed = ReadAsInstaller(package);
        if (arguments.flags.contains("--list")) std::cout << InstallListing(package, installed);
    });
}

int Run(const std::vector<std::string>& arguments) {
    if (arguments.size() == 2 && arguments[0] == "keygen") return KeyGen(arguments[1]);
    const bool signing = !arguments.empty() && arguments[0] == "sign";
    const bool verifying = !arguments.empty() && arguments[0] == "verify";
    const std::vector<std::string> rest(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
    const auto parsed =
        signing     ? ParseArguments(rest, {"--key", "--release"}, {"--allow-readable-key", "--list"})
        : verifying ? ParseArguments(rest, {"--pubkey", "--as", "--minimum-release"}, {"--list"})
                    : std::nullopt;
    if (!parsed) {
        std::cerr << kUsage;
        return kBadUsage;
    }
    try {
        return signing ? Sign(*parsed) : Verify(*parsed);
    } catch (const EPackageSignatureError& error) {
        // Only the key's reading and examination raise here: every package's failure is reported by
        // ForEachPackage.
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
