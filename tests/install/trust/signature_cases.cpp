/*
 * Builds the table of good, unsigned and tampered packages that a signature check is run against,
 * each with the outcomes it may give. One sample archive is signed through the caller's functions,
 * and most tampered packages are then cut from, edited in or appended to that signed string.
 * Offsets count back from the end of the package, whose last 192 bytes are the signature block, so
 * the helpers that edit a block need a package that ends in one.
 */
#include "tests/install/trust/signature_cases.h"

#include "install/zip/zip_format.h"
#include "tests/install/zip/zip_writer.h"

#include <array>

namespace signaturetest {

namespace {

// Subtracted from package sizes below: for a string shorter than this the offset would wrap round
// and substr would throw.
constexpr std::size_t kBlockSize = 192;
// The order n of P-256 (FIPS 186-4 D.1.2.3), stated here apart from the check's own copy.
constexpr std::array<std::uint8_t, 32> kOrder = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

ziptest::Entry Entry(const std::string& name, const std::string& data, std::uint16_t method) {
    ziptest::Entry entry;
    entry.name = name;
    entry.data = data;
    entry.method = method;
    return entry;
}

// Flips the lowest bit, so the byte is sure to change while the length stays; `at` must lie inside
// the string.
std::string Flipped(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

// The package with the first `from` in its block replaced by `to`, the block padded or cut back to its size.
std::string EditedBlock(const std::string& package, const std::string& from, const std::string& to) {
    std::string block = package.substr(package.size() - kBlockSize);
    // `from` has to occur in the block: otherwise find gives npos and replace throws
    // std::out_of_range, so an edit that no longer applies cannot pass unnoticed.
    block.replace(block.find(from), from.size(), to);
    // Putting " 97 " for " 7 " makes 193 bytes, so the last one is dropped; a shorter text is made
    // up with spaces. Either way the block still starts 192 bytes before the end.
    block.resize(kBlockSize, ' ');
    return package.substr(0, package.size() - kBlockSize) + block;
}

} // namespace

std::string SampleArchive() {
    std::string archive = ziptest::Build({
        Entry("Jogar.exe", ziptest::RandomBytes(3000, 1), 0),
        Entry("data/mapa.dat", std::string(20000, 'm') + "fim", 8),
        Entry("logs/", "", 0),
    });
    // A comment of its own, which signing replaces.
    const std::string comment = "pacote de teste";
    // A zip's end record closes with a two-byte little-endian comment length, and this is its low
    // byte: 15 for this text. The high byte has to be zero already, so the comment must stay under
    // 256 characters.
    archive[archive.size() - 2] = static_cast<char>(comment.size());
    return archive + comment;
}

signature::RawSignature Twin(const signature::RawSignature& raw) {
    signature::RawSignature twin = raw;
    int borrow = 0;
    // Subtracts s from n starting at the least significant byte, as both are big-endian. r is the
    // first 32 bytes, kept from the copy, and s the next 32.
    for (std::size_t at = kOrder.size(); at-- > 0;) {
        const int difference = kOrder[at] - raw[kOrder.size() + at] - borrow;
        borrow = difference < 0 ? 1 : 0;
        // If s ends in 0x52, 0x51 - 0x52 is -1: 255 is written here and 1 borrowed from the next
        // byte. For s from 1 to n - 1 no borrow is left at the end.
        twin[kOrder.size() + at] = static_cast<std::uint8_t>(difference + 256 * borrow);
    }
    return twin;
}

std::string WithTwinSignature(const std::string& package) {
    const std::size_t blockAt = package.size() - kBlockSize;
    // Product and release are carried over from the old block, so only the signature changes.
    const signature::SignatureBlock block = signature::ReadBlock(package.substr(blockAt));
    return package.substr(0, blockAt) +
           signature::MakeBlock(block.product, block.release, signature::DerFromRaw(Twin(block.signature)));
}

std::vector<SignatureCase> SignatureCases(const Sign& publisher, const Sign& stranger) {
    const std::string archive = SampleArchive();
    const std::string signed1 = publisher(archive, {.name = "Cliente.zip"});
    const std::string endRecord =
        signed1.substr(signed1.size() - kBlockSize - zip::kEndOfCentralDirSize, zip::kEndOfCentralDirSize);
    const std::size_t blockAt = signed1.size() - kBlockSize;
    const std::size_t centralAt = ziptest::CentralDirectoryOffset(signed1);
    // The block's words: the tag, the product, the release, then the signature's base64 (over 80 characters).
    const std::string product(kProductIdentifier);
    // Gives " 7 ". The spaces keep EditedBlock from matching a 7 inside another word, and they
    // count towards signatureAt.
    const std::string release = std::string(" ") + std::to_string(kCaseMinimumRelease) + ' ';
    const std::size_t signatureAt = blockAt + signature::kTag.size() + product.size() + release.size();
    const std::vector<Outcome> good = {Outcome::Good}, missing = {Outcome::Missing},
                               malformed = {Outcome::Malformed}, wrong = {Outcome::Wrong},
                               refused = {Outcome::Malformed, Outcome::Wrong}, old = {Outcome::OldRelease};
    // The edited release 6 and the edited product are expected as wrong, not as old release or
    // another product: the signature has to be judged before what the block claims. A second block
    // straight after the first has no end record before it and is malformed; with an end record
    // between them the package is merely wrong. The flipped comment length reads 193 instead of
    // 192.
    return {
        {"good", signed1, "Cliente.zip", good},
        {"good, the third package", publisher(archive, {.name = "Cliente3.zip"}), "Cliente3.zip", good},
        {"signed twice", publisher(signed1, {.name = "Cliente.zip"}), "Cliente.zip", good},
        {"a later release", publisher(archive, {.name = "Cliente.zip", .release = kCaseMinimumRelease + 1}),
         "Cliente.zip", good},
        {"the largest release",
         publisher(archive, {.name = "Cliente.zip", .release = signature::kMaxRelease}), "Cliente.zip", good},
        {"an older release", publisher(archive, {.name = "Cliente.zip", .release = kCaseMinimumRelease - 1}),
         "Cliente.zip", old},
        {"release 0", publisher(archive, {.name = "Cliente.zip", .release = 0}), "Cliente.zip", old},
        {"signed with the same key for another product",
         publisher(archive, {.name = "Cliente.zip", .product = "valdera-qx-editor"}),
         "Cliente.zip",
         {Outcome::OtherProduct}},
        {"unsigned", archive, "Cliente.zip", missing},
        {"empty file", "", "Cliente.zip", missing},
        {"another key", stranger(archive, {.name = "Cliente.zip"}), "Cliente.zip", wrong},
        {"signed as Cliente2.zip, served as Cliente.zip", publisher(archive, {.name = "Cliente2.zip"}),
         "Cliente.zip", wrong},
        {"the release raised in the block",
         EditedBlock(signed1, release, std::string(" 9") + release.substr(1)), "Cliente.zip", wrong},
        {"the release lowered in the block", EditedBlock(signed1, release, " 6 "), "Cliente.zip", wrong},
        {"another product named in the block", EditedBlock(signed1, product, "valdera-qx-editor"),
         "Cliente.zip", wrong},
        {"a block of the first format", EditedBlock(signed1, "-v2 ", "-v1 "), "Cliente.zip", missing},
        {"cut short by a byte", signed1.substr(0, signed1.size() - 1), "Cliente.zip", missing},
        {"cut short before its block", signed1.substr(0, blockAt), "Cliente.zip", missing},
        {"cut in half", signed1.substr(0, signed1.size() / 2), "Cliente.zip", missing},
        {"extended by a byte", signed1 + "\n", "Cliente.zip", missing},
        {"extended by its own block", signed1 + signed1.substr(blockAt), "Cliente.zip", malformed},
        {"extended by an end record and its block", signed1 + endRecord + signed1.substr(blockAt),
         "Cliente.zip", wrong},
        {"a flipped byte in the data", Flipped(signed1, 100), "Cliente.zip", wrong},
        {"a flipped byte in the central directory", Flipped(signed1, centralAt + 20), "Cliente.zip", wrong},
        {"a flipped byte in the end record", Flipped(signed1, blockAt - 12), "Cliente.zip", wrong},
        {"a flipped byte in the comment length", Flipped(signed1, blockAt - 2), "Cliente.zip", malformed},
        {"a flipped byte in the signature's tag", Flipped(signed1, blockAt + 3), "Cliente.zip", missing},
        {"a flipped byte in the signature", Flipped(signed1, signatureAt + 30), "Cliente.zip", refused},
        {"a flipped byte in the signature's padding", Flipped(signed1, signed1.size() - 1), "Cliente.zip",
         malformed},
        {"the high-s twin of a good signature", WithTwinSignature(signed1), "Cliente.zip", malformed},
    };
}

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Good:
        return "good";
    case Outcome::Missing:
        return "missing";
    case Outcome::Malformed:
        return "malformed";
    case Outcome::Wrong:
        return "wrong";
    case Outcome::OtherProduct:
        return "another product";
    case Outcome::OldRelease:
        return "old release";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "?";
}

} // namespace signaturetest
