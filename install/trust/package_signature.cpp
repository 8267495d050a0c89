/*
 * Hashes a package as it streams in, checks the signature block at its end, and prepares the same
 * digest and block when signing. PackageHasher separates the block from the archive and yields a
 * PackageDigest; VerifyPackageSignature rebuilds the signed statement from it and tests the
 * signature before looking at product and release. PackageSigning runs its own PackageHasher over
 * the kept bytes and the new ending, so that both sides hash alike. Bytes must be given in order,
 * and all of them before Finish or Digest.
 */
#include "install/trust/package_signature.h"

#include "install/trust/signature_format.h"
#include "install/trust/signature_system.h"

#include <algorithm>
#include <stdexcept>

using namespace signature;

ESignatureMissing::ESignatureMissing()
    : ESignatureRefused("Missing signature: the package does not end with the publisher's signature block") {}

ESignatureMalformed::ESignatureMalformed(const std::string& why)
    : ESignatureRefused("Malformed signature: " + why) {}

ESignatureWrong::ESignatureWrong(std::string_view packageName)
    : ESignatureRefused(
          "Wrong signature: the package was not signed with the publisher's key under the name \"" +
          std::string(packageName) + "\"") {}

ESignatureOtherProduct::ESignatureOtherProduct(std::string_view product)
    : ESignatureRefused("Wrong product: the package was signed for \"" + std::string(product) +
                        "\", not for \"" + std::string(kProductIdentifier) + "\"") {}

ESignatureOldRelease::ESignatureOldRelease(std::uint64_t release, std::uint64_t minimumRelease)
    : ESignatureRefused("Old release: the package was signed as release " + std::to_string(release) +
                        ", older than release " + std::to_string(minimumRelease) +
                        ", the oldest this installer takes") {}

namespace {

// Both the check and PackageSigning::Digest come through here, so a change to the statement
// affects the two sides together.
Sha256Digest StatementDigest(std::string_view product, std::string_view packageName, std::uint64_t release,
                             const Sha256Digest& archiveDigest) {
    const std::string statement = Statement(product, packageName, release, archiveDigest);
    Sha256 sha256;
    sha256.Update(reinterpret_cast<const std::uint8_t*>(statement.data()), statement.size());
    return sha256.Finish();
}

} // namespace

PackageHasher::PackageHasher(std::string_view packageName)
    : packageName_(packageName), sha256_(std::make_unique<Sha256>()) {
    CheckPackageName(packageName);
}

// Defaulted here because the header only declares Sha256, and unique_ptr needs the complete type
// to delete it.
PackageHasher::~PackageHasher() = default;

// After each call heldBack_ holds the last kBlockSize bytes given, or all of them if fewer came.
// With a full heldBack_ and 10 new bytes, due is 10: the 10 oldest held bytes are hashed and
// erased, none of the new ones is hashed yet, and all 10 join heldBack_.
void PackageHasher::Update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (heldBack_.size() + size <= kBlockSize) {
        heldBack_.append(reinterpret_cast<const char*>(bytes), size);
        return;
    }
    // Everything but the last kBlockSize bytes seen so far can be hashed now: first what was held back,
    // then the front of the new bytes.
    const std::size_t due = heldBack_.size() + size - kBlockSize;
    const std::size_t fromHeld = std::min(due, heldBack_.size());
    Hash(reinterpret_cast<const std::uint8_t*>(heldBack_.data()), fromHeld);
    heldBack_.erase(0, fromHeld);
    Hash(bytes, due - fromHeld);
    heldBack_.append(reinterpret_cast<const char*>(bytes) + (due - fromHeld), size - (due - fromHeld));
}

void PackageHasher::Hash(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    sha256_->Update(data, size);
    // Small pieces can split the end record, so the kept tail is built up across calls and trimmed
    // from the front to one record's size.
    constexpr std::size_t kKept = zip::kEndOfCentralDirSize;
    lastHashed_.append(reinterpret_cast<const char*>(data) + (size - std::min(size, kKept)),
                       std::min(size, kKept));
    if (lastHashed_.size() > kKept) lastHashed_.erase(0, lastHashed_.size() - kKept);
}

PackageDigest PackageHasher::Finish() {
    if (heldBack_.size() < kBlockSize || !std::string_view(heldBack_).starts_with(kTag))
        throw ESignatureMissing();
    // The end record must lie directly before the block and give the block's size as its comment
    // length. A shorter archive leaves lastHashed_ too short, which fails here too.
    if (!IsEndRecordOfBlock(lastHashed_))
        throw ESignatureMalformed("the signature block is not the comment of the archive's end record");
    return {packageName_, sha256_->Finish(), heldBack_};
}

SignedRelease VerifyPackageSignature(const PackageDigest& package, const PublisherKey& key,
                                     std::uint64_t minimumRelease) {
    // What the block says is taken only once the signature shows that the publisher said it.
    const SignatureBlock block = ReadBlock(package.signatureBlock);
    // The name comes from the caller, not from the block, so a package signed under another name
    // fails here as ESignatureWrong.
    if (!VerifyP256(key, StatementDigest(block.product, package.packageName, block.release, package.digest),
                    block.signature))
        throw ESignatureWrong(package.packageName);
    if (block.product != kProductIdentifier) throw ESignatureOtherProduct(block.product);
    // The minimum itself is accepted: with a minimum of 7, release 7 passes and 6 is refused.
    if (block.release < minimumRelease) throw ESignatureOldRelease(block.release, minimumRelease);
    return {block.product, block.release};
}

void VerifyPackageFile(const std::filesystem::path& path, std::string_view packageName,
                       const PublisherKey& key, std::uint64_t minimumRelease,
                       const std::function<void()>& afterBlock) {
    PackageHasher hasher(packageName);
    ReadFileInBlocks(path, [&](const std::uint8_t* data, std::size_t size) {
        hasher.Update(data, size);
        if (afterBlock) afterBlock();
    });
    VerifyPackageSignature(hasher.Finish(), key, minimumRelease);
}

PackageSigning::PackageSigning(std::string_view packageName, std::uint64_t release, std::string_view tail,
                               std::uint64_t size, std::string_view product)
    : product_(product), release_(release), hasher_(packageName) {
    if (!IsProductIdentifier(product)) throw std::invalid_argument("Not a product identifier");
    if (release > kMaxRelease) throw std::invalid_argument("A release number has at most 18 digits");
    // Checked before the subtraction below, which would wrap around for a tail longer than the
    // archive.
    if (tail.size() > size) throw std::invalid_argument("The tail is longer than the archive");
    const auto endRecord = FindEndRecord(tail);
    if (!endRecord)
        throw EPackageSignatureError("Not a ZIP archive: no end of central directory record ends the file");
    // The tail's start in the archive, plus the record's offset in the tail, plus the field's
    // offset in the record. For a 1000-byte archive without a comment, given whole as the tail,
    // the record is at 978 and its length field 20 bytes in, so 998 bytes stay.
    keptSize_ = size - tail.size() + *endRecord + zip::eocd::kCommentLength;
}

PackageSigning::~PackageSigning() = default;

void PackageSigning::Update(const void* data, std::size_t size) {
    // given_ never exceeds keptSize_, so the subtraction cannot wrap, whereas given_ + size could
    // overflow.
    if (size > keptSize_ - given_) throw std::logic_error("More bytes given than the archive keeps");
    given_ += size;
    hasher_.Update(data, size);
}

// Call once: it feeds the ending into hasher_ and finishes it, and a second call would add the
// ending again.
Sha256Digest PackageSigning::Digest() {
    if (given_ != keptSize_) throw std::logic_error("The archive's kept bytes were not all given");
    // The archive ends with the new comment length; the block that follows is held back unhashed, so
    // any block with the tag stands in for the one still to be made.
    std::string ending = BlockCommentLength() + std::string(kTag);
    ending.resize(2 + kBlockSize, ' ');
    hasher_.Update(ending.data(), ending.size());
    const PackageDigest archive = hasher_.Finish();
    return StatementDigest(product_, archive.packageName, release_, archive.digest);
}

// The length bytes must be the ones Digest hashed, hence the shared BlockCommentLength.
std::string PackageSigning::Ending(std::span<const std::uint8_t> derSignature) const {
    RawFromDer(derSignature); // a signature that every check would refuse is not written
    return BlockCommentLength() + MakeBlock(product_, release_, derSignature);
}
