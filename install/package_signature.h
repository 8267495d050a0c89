// Packages signed with the publisher's key. A signed package is a ZIP archive whose comment is a signature
// block of fixed size, the last bytes of the file; the signature is ECDSA P-256 over the SHA-256 of the
// package's file name, a zero byte, and every byte of the archive before that block. README.md ("Package
// signatures") describes the format for those who check a package without this code.
#pragma once

#include "install/zip/zip_format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

// Every failure of a signature check or of signing, including a package that cannot be read and the
// system's cryptography failing: callers can catch the whole area with one handler.
class EPackageSignatureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The package is not one that the publisher signed under this name: it must not be installed.
class ESignatureRefused : public EPackageSignatureError {
public:
    using EPackageSignatureError::EPackageSignatureError;
};

// The package does not end with a signature block: unsigned, cut short or extended.
class ESignatureMissing : public ESignatureRefused {
public:
    ESignatureMissing();
};

// The package ends with a signature block that cannot be read: bad text, bad encoding, or not the comment
// of the archive's end record.
class ESignatureMalformed : public ESignatureRefused {
public:
    explicit ESignatureMalformed(const std::string& why);
};

// The signature is well formed but was not made with the publisher's key over this package and name.
class ESignatureWrong : public ESignatureRefused {
public:
    explicit ESignatureWrong(std::string_view packageName);
};

using Sha256Digest = std::array<std::uint8_t, 32>;

// The publisher's public key: its P-256 point, X then Y, 32 bytes each, big-endian.
using PublisherKey = std::array<std::uint8_t, 64>;

// A package's bytes, hashed: what its check needs.
struct PackageDigest {
    std::string packageName;    // UTF-8, as bound by the signature
    Sha256Digest digest;        // of the signed message
    std::string signatureBlock; // the last bytes of the package, not part of the message
};

namespace signature {
class Sha256;
}

// Hashes a package in one forward pass, as its bytes arrive: the name first, then the bytes in order, in
// pieces of any size. It holds back the last bytes it was given, since the signature block at the end of
// the package is not part of the message; nothing is read twice, and the total size need not be known.
class PackageHasher {
public:
    // The file name the package must have been signed under ("Cliente.zip"), in UTF-8.
    explicit PackageHasher(std::string_view packageName);
    ~PackageHasher();
    PackageHasher(const PackageHasher&) = delete;
    PackageHasher& operator=(const PackageHasher&) = delete;

    void Update(const void* data, std::size_t size);
    // Once every byte has been given. Raises ESignatureMissing when the package does not end with a
    // signature block, ESignatureMalformed when that block is not its archive's comment.
    PackageDigest Finish();

private:
    void Hash(const std::uint8_t* data, std::size_t size);

    std::string packageName_;
    std::unique_ptr<signature::Sha256> sha256_;
    std::string heldBack_;   // the last bytes given, not hashed: the signature block if the package ends here
    std::string lastHashed_; // the last bytes hashed: the archive's end record if the package ends here
};

// Raises ESignatureMalformed or ESignatureWrong unless the package's signature block holds the key's
// signature of its digest; EPackageSignatureError when the system cannot check it.
void VerifyPackageSignature(const PackageDigest& package, const PublisherKey& key);

// The whole check of a package file by its path: hashes it under `packageName` and verifies its signature
// (raises as PackageHasher::Finish and VerifyPackageSignature; EPackageSignatureError when the file cannot
// be read). afterBlock, when set, runs after each block read. The file is left as it is.
void VerifyPackageFile(const std::filesystem::path& path, std::string_view packageName,
                       const PublisherKey& key, const std::function<void()>& afterBlock = {});

// How much of an archive's end PackageSigning needs to see: its end record and the longest comment.
constexpr std::size_t kSigningTailSize = zip::kEndOfCentralDirSize + zip::kMaxArchiveCommentSize;

// Signing a package in place, for the publisher's tool: the archive keeps its bytes up to its end record's
// comment length, which then says that the signature block follows as the comment; any earlier comment,
// an earlier signature included, is replaced.
class PackageSigning {
public:
    // `tail`: the archive's last min(size, kSigningTailSize) bytes. Raises EPackageSignatureError when no end
    // record ends the archive.
    PackageSigning(std::string_view packageName, std::string_view tail, std::uint64_t size);
    ~PackageSigning();

    // The bytes of the archive that stay, from its start; give them to Update in order.
    std::uint64_t KeptSize() const { return keptSize_; }
    void Update(const void* data, std::size_t size);
    // What the publisher's key signs, once the kept bytes have been given.
    Sha256Digest Digest();
    // The bytes that follow the kept ones: the archive ends with them.
    std::string Ending(std::span<const std::uint8_t> derSignature) const;

private:
    PackageHasher hasher_;
    std::uint64_t keptSize_;
    std::uint64_t given_ = 0;
};
