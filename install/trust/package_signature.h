// Packages signed with the publisher's key. A signed package is a ZIP archive whose comment is a signature
// block of fixed size, the last bytes of the file, naming the product and the release the package was
// signed for; the signature is ECDSA P-256 (low s) over a statement of the product, the package's file
// name, the release and the SHA-256 of every byte of the archive before that block. README.md ("Package
// signatures") describes the format for those who check a package without this code.
#pragma once

#include "install/trust/product_identifier.h"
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

// The package is not one that the publisher signed for this product under this name, at a release this
// installer takes: it must not be installed.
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

// The signature is well formed but was not made with the publisher's key over this package and name (and
// the product and release its block names).
class ESignatureWrong : public ESignatureRefused {
public:
    explicit ESignatureWrong(std::string_view packageName);
};

// The publisher signed the package with this key, but for another product.
class ESignatureOtherProduct : public ESignatureRefused {
public:
    explicit ESignatureOtherProduct(std::string_view product);
};

// The publisher signed the package, but for a release older than the oldest this installer takes: an old
// package served again.
class ESignatureOldRelease : public ESignatureRefused {
public:
    ESignatureOldRelease(std::uint64_t release, std::uint64_t minimumRelease);
};

using Sha256Digest = std::array<std::uint8_t, 32>;

// The publisher's public key: its P-256 point, X then Y, 32 bytes each, big-endian.
using PublisherKey = std::array<std::uint8_t, 64>;

// A package's bytes, hashed: what its check needs.
struct PackageDigest {
    std::string packageName;    // UTF-8, as bound by the signature
    Sha256Digest digest;        // of the archive: every byte of the package before its signature block
    std::string signatureBlock; // the last bytes of the package
};

namespace signature {
class Sha256;
}

// Hashes a package in one forward pass, as its bytes arrive in order, in pieces of any size. It holds back
// the last bytes it was given, since the signature block at the end of the package is not part of the
// archive's digest; nothing is read twice, and the total size need not be known.
class PackageHasher {
public:
    // The file name the package must have been signed under ("Cliente.zip"), in UTF-8. Raises
    // std::invalid_argument for a name holding a zero byte.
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

// What a package's signature, once verified, says it was signed for.
struct SignedRelease {
    std::string product;
    std::uint64_t release = 0;
};

// Returns what the package was signed for when its signature block holds the key's signature for this
// product (kProductIdentifier), the package's name and a release of at least `minimumRelease`. Raises
// ESignatureMalformed or ESignatureWrong when the block does not hold the key's signature of what it says,
// then ESignatureOtherProduct or ESignatureOldRelease when what it says is not taken;
// EPackageSignatureError when the system cannot check it.
SignedRelease VerifyPackageSignature(const PackageDigest& package, const PublisherKey& key,
                                     std::uint64_t minimumRelease);

// The whole check of a package file by its path: hashes it under `packageName` and verifies its signature
// (raises as PackageHasher::Finish and VerifyPackageSignature; EPackageSignatureError when the file cannot
// be read). afterBlock, when set, runs after each block read. The file is left as it is.
void VerifyPackageFile(const std::filesystem::path& path, std::string_view packageName,
                       const PublisherKey& key, std::uint64_t minimumRelease,
                       const std::function<void()>& afterBlock = {});

// How much of an archive's end PackageSigning needs to see: its end record and the longest comment.
constexpr std::size_t kSigningTailSize = zip::kEndOfCentralDirSize + zip::kMaxArchiveCommentSize;

// Signing a package in place, for the publisher's tool: the archive keeps its bytes up to its end record's
// comment length, which then says that the signature block follows as the comment; any earlier comment,
// an earlier signature included, is replaced.
class PackageSigning {
public:
    // Signs for `product` (this program's own unless given), under `packageName`, as release `release`.
    // `tail`: the archive's last min(size, kSigningTailSize) bytes. Raises EPackageSignatureError when no end
    // record ends the archive, std::invalid_argument for a name, product or release outside the format.
    PackageSigning(std::string_view packageName, std::uint64_t release, std::string_view tail,
                   std::uint64_t size, std::string_view product = kProductIdentifier);
    ~PackageSigning();

    // The bytes of the archive that stay, from its start; give them to Update in order.
    std::uint64_t KeptSize() const { return keptSize_; }
    void Update(const void* data, std::size_t size);
    // What the publisher's key signs, once the kept bytes have been given: the statement's SHA-256.
    Sha256Digest Digest();
    // The bytes that follow the kept ones: the archive ends with them. Raises ESignatureMalformed for a
    // signature the check would refuse (a high s among them).
    std::string Ending(std::span<const std::uint8_t> derSignature) const;

private:
    std::string product_;
    std::uint64_t release_;
    PackageHasher hasher_;
    std::uint64_t keptSize_;
    std::uint64_t given_ = 0;
};
