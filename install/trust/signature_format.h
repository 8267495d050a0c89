// The layout of a signed package, shared by the check and the publisher's tool.
#pragma once

#include "install/trust/package_signature.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace signature {

// Limits and sizes of the format.
// The block's text starts with this tag, which tells a signed package from an unsigned one; a package
// signed in an earlier format has another tag and reads as unsigned.
constexpr std::string_view kTag = "valdera-signature-v2 ";
// A product identifier: 1 to 32 characters, lower-case letters, digits, dots and hyphens.
constexpr std::size_t kMaxProductSize = 32;
// A release number: decimal, without leading zeros, 0 to 18 nines, so that every one fits in 64 bits.
constexpr std::size_t kMaxReleaseDigits = 18;
constexpr std::uint64_t kMaxRelease = 999'999'999'999'999'999;
// P-256: coordinates, r and s are 32-byte numbers.
constexpr std::size_t kScalarSize = 32;
// A DER ECDSA-Sig-Value of P-256 (RFC 3279 section 2.2.3): a SEQUENCE of two INTEGERs of up to 33 bytes.
constexpr std::size_t kMaxDerSize = 2 + 2 * (2 + kScalarSize + 1);
// The block is of fixed size so that a reader hashing a package in one pass knows how much to hold back.
// It holds the tag and three words, each after one space: the longest product identifier, the longest
// release number and the longest signature in base64 (96 characters), with room to spare.
constexpr std::size_t kBlockSize = 192;
static_assert(kTag.size() + kMaxProductSize + 1 + kMaxReleaseDigits + 1 + (kMaxDerSize + 2) / 3 * 4 <=
              kBlockSize);

// r then s, 32 bytes each, big-endian: the form CNG takes.
using RawSignature = std::array<std::uint8_t, 2 * kScalarSize>;

// Whether s is in its low form, at most (n - 1) / 2. Whenever (r, s) is a valid ECDSA signature, so is
// (r, n - s); a check that took both would give every package two valid signatures and two digests of its
// file, so only the low one is taken, and signers turn a high s into n - s.
bool IsLowS(const RawSignature& raw);

// RFC 4648 base64 with padding. Decoding accepts the canonical text only (no line breaks, no stray
// characters, unused bits zero), so that no changed character reads as the same signature.
std::string Base64Encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);

// DER (as `openssl dgst -sign` writes it) to r||s and back. Raises ESignatureMalformed unless the DER is
// strict (minimal lengths and integers, nothing after it), 0 < r < n and 0 < s <= (n - 1) / 2, n being the
// order of P-256.
RawSignature RawFromDer(std::span<const std::uint8_t> der);
std::vector<std::uint8_t> DerFromRaw(const RawSignature& raw);

// What a block holds.
struct SignatureBlock {
    std::string product;
    std::uint64_t release = 0;
    RawSignature signature{};
};

// The words of a block: raises ESignatureMissing when the block lacks the tag, ESignatureMalformed when the
// rest is not a product identifier, a release number and base64 of a DER signature (as RawFromDer takes
// it), each after one space, followed by spaces.
SignatureBlock ReadBlock(std::string_view block);
// A block holding these words. Raises std::invalid_argument for a product identifier or release number
// outside the format's rules.
std::string MakeBlock(std::string_view product, std::uint64_t release, std::span<const std::uint8_t> der);

// Whether `text` is a product identifier by the rules above.
bool IsProductIdentifier(std::string_view text);
// A release number's text by the rules above: its value, or nothing.
std::optional<std::uint64_t> ParseRelease(std::string_view text);

// The end record's last field when the block is its comment: the block's size, little-endian.
std::string BlockCommentLength();

// Whether the bytes before a block are an end record whose comment is the block.
bool IsEndRecordOfBlock(std::string_view endRecord);

// The offset, in `tail` (the last bytes of an archive), of the end record whose comment runs exactly to
// the end of the archive; the last such one, as ZIP readers search from the end.
std::optional<std::size_t> FindEndRecord(std::string_view tail);

// What the publisher's key signs (ECDSA over its SHA-256): the product identifier, a zero byte, the package
// name, a zero byte, the release number in decimal, a zero byte, and the SHA-256 of the archive (every byte
// of the file before the block). The archive's bytes enter through their digest, so that a reader hashing
// them in one pass needs nothing that only the block at their end tells. Raises std::invalid_argument for
// a name holding a zero byte and for a product identifier or release number outside the rules above.
std::string Statement(std::string_view product, std::string_view packageName, std::uint64_t release,
                      const Sha256Digest& archiveDigest);
// Raises std::invalid_argument for a package name holding a zero byte, which would make the statement's
// fields ambiguous.
void CheckPackageName(std::string_view packageName);

} // namespace signature
