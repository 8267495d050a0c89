// The layout of a signed package, shared by the check and the publisher's tool.
#pragma once

#include "install/package_signature.h"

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
// The block is of fixed size so that a reader hashing a package in one pass knows how much to hold back;
// 128 bytes hold the tag and the longest P-256 signature in DER (72 bytes, 96 characters of base64).
constexpr std::size_t kBlockSize = 128;
// The block's text starts with this tag, which tells a signed package from an unsigned one.
constexpr std::string_view kTag = "valdera-signature-v1 ";
// P-256: coordinates, r and s are 32-byte numbers.
constexpr std::size_t kScalarSize = 32;
// A DER ECDSA-Sig-Value of P-256 (RFC 3279 section 2.2.3): a SEQUENCE of two INTEGERs of up to 33 bytes.
constexpr std::size_t kMaxDerSize = 2 + 2 * (2 + kScalarSize + 1);

// r then s, 32 bytes each, big-endian: the form CNG takes.
using RawSignature = std::array<std::uint8_t, 2 * kScalarSize>;

// RFC 4648 base64 with padding. Decoding accepts the canonical text only (no line breaks, no stray
// characters, unused bits zero), so that no changed character reads as the same signature.
std::string Base64Encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);

// DER (as `openssl dgst -sign` writes it) to r||s and back. Raises ESignatureMalformed unless the DER is
// strict (minimal lengths and integers, nothing after it) and 0 < r, s < the order of P-256.
RawSignature RawFromDer(std::span<const std::uint8_t> der);
std::vector<std::uint8_t> DerFromRaw(const RawSignature& raw);

// The signature in a block: raises ESignatureMissing when the block lacks the tag, ESignatureMalformed
// when the rest is not base64 of a DER signature followed by spaces.
RawSignature ReadBlock(std::string_view block);
// A block holding `der`.
std::string MakeBlock(std::span<const std::uint8_t> der);

// The end record's last field when the block is its comment: the block's size, little-endian.
std::string BlockCommentLength();

// Whether the bytes before a block are an end record whose comment is the block.
bool IsEndRecordOfBlock(std::string_view endRecord);

// The offset, in `tail` (the last bytes of an archive), of the end record whose comment runs exactly to
// the end of the archive; the last such one, as ZIP readers search from the end.
std::optional<std::size_t> FindEndRecord(std::string_view tail);

// The message's start: the package name and the zero byte that ends it. Raises std::invalid_argument for
// a name holding a zero byte, which would make the boundary ambiguous.
std::string MessagePrefix(std::string_view packageName);

} // namespace signature
