/*
 * Converts a P-256 signature between its raw form (r and s, 32 bytes each), DER, and the base64
 * text of a fixed-size block, and finds the zip end record whose comment can carry that block.
 * Reading goes from block to base64 to DER to raw through ReadBlock; writing goes from raw to DER
 * with DerFromRaw and on to the block with MakeBlock. The decoders refuse loose encodings instead
 * of repairing them. Nothing here checks a signature against a message.
 */
#include "install/signature_format.h"

#include "install/zip/zip_format.h"

#include <algorithm>
#include <stdexcept>

namespace signature {

namespace {

constexpr std::string_view kBase64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// FIPS 186-4 D.1.2.3: the order n of P-256's base point.
constexpr std::array<std::uint8_t, kScalarSize> kOrder = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

// X.690: the tags of a signature's DER.
constexpr std::uint8_t kDerSequence = 0x30;
constexpr std::uint8_t kDerInteger = 0x02;

// The position is the value: 'A' is 0 and '/' is 63. '=' is not a digit, so Base64Decode refuses
// one in the middle of the text.
int Base64Value(char c) {
    const std::size_t at = kBase64Digits.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The end record at `record` (APPNOTE 4.3.16), at least zip::kEndOfCentralDirSize bytes: whether it has the
// record's signature, and its comment's length.
bool IsEndRecord(const char* record) {
    return zip::ReadLe32(reinterpret_cast<const std::uint8_t*>(record)) == zip::kEndOfCentralDirSignature;
}

std::size_t EndRecordCommentLength(const char* record) {
    return zip::ReadLe16(reinterpret_cast<const std::uint8_t*>(record) + zip::eocd::kCommentLength);
}

// One INTEGER of the DER at `at`, into `out` (32 bytes, big-endian); moves `at` past it.
void ReadInteger(std::span<const std::uint8_t> der, std::size_t& at, std::uint8_t* out) {
    // `at` never passes the end, since it moves only by lengths already checked, so the
    // subtraction cannot wrap.
    if (der.size() - at < 2 || der[at] != kDerInteger) throw ESignatureMalformed("an INTEGER is missing");
    // Read as a plain number. A long-form length byte is 0x80 or more, so it stands for at least
    // 128 bytes here and one of the checks below refuses it.
    const std::size_t length = der[at + 1];
    at += 2;
    if (length == 0 || length > der.size() - at)
        throw ESignatureMalformed("an INTEGER overruns the signature");
    std::span<const std::uint8_t> value = der.subspan(at, length);
    at += length;
    if (value[0] & 0x80) throw ESignatureMalformed("a negative INTEGER");
    // A leading zero byte is allowed only where the next byte would make the number negative.
    if (value.size() > 1 && value[0] == 0 && !(value[1] & 0x80))
        throw ESignatureMalformed("an INTEGER is not minimally encoded");
    // Drops the sign byte before the size is tested, so a 33-byte value with a leading zero still
    // fits. A lone zero becomes empty and is refused below as zero.
    if (value[0] == 0) value = value.subspan(1);
    if (value.size() > kScalarSize) throw ESignatureMalformed("an INTEGER is larger than 32 bytes");
    // Aligned to the right: a value of 31 bytes starts at out[1], after one zero.
    std::fill(out, out + kScalarSize, 0);
    std::copy(value.begin(), value.end(), out + kScalarSize - value.size());
    // Both numbers are big-endian and of equal length, so comparing byte by byte compares their
    // values; n itself is refused.
    const bool zero = std::all_of(out, out + kScalarSize, [](std::uint8_t b) { return b == 0; });
    if (zero || !std::lexicographical_compare(out, out + kScalarSize, kOrder.begin(), kOrder.end()))
        throw ESignatureMalformed("r or s lies outside 1 to n-1");
}

void AppendInteger(std::vector<std::uint8_t>& der, const std::uint8_t* value) {
    const std::uint8_t* first =
        std::find_if(value, value + kScalarSize, [](std::uint8_t b) { return b != 0; });
    // A first byte of 0x80 or more would read as negative, so a zero goes before it: 32 bytes
    // starting with 0x9C become 02 21 00 9C and so on. A value of all zeros keeps one zero byte as
    // its content.
    const bool padded = first == value + kScalarSize || (*first & 0x80);
    const std::size_t length = static_cast<std::size_t>(value + kScalarSize - first) + (padded ? 1 : 0);
    der.push_back(kDerInteger);
    der.push_back(static_cast<std::uint8_t>(length));
    if (padded) der.push_back(0);
    der.insert(der.end(), first, value + kScalarSize);
}

} // namespace

std::string Base64Encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = std::uint32_t{bytes[at]} << 16;
        if (count > 1) group |= std::uint32_t{bytes[at + 1]} << 8;
        if (count > 2) group |= bytes[at + 2];
        // `count` bytes fill count + 1 digits and '=' takes the rest. The single byte 0x4D gives
        // the digits 19 and 16, so "TQ==".
        for (std::size_t digit = 0; digit < 4; ++digit)
            text += digit <= count ? kBase64Digits[(group >> (18 - 6 * digit)) & 63] : '=';
    }
    return text;
}

// Empty text decodes to no bytes, not to a failure; ReadBlock refuses that case itself.
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // Any padding means at least four characters, so taking it from the size below cannot wrap.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    std::vector<std::uint8_t> bytes;
    std::uint32_t group = 0;
    for (std::size_t at = 0; at < text.size() - padding; ++at) {
        const int value = Base64Value(text[at]);
        if (value < 0) return std::nullopt;
        group = group << 6 | static_cast<std::uint32_t>(value);
        // Four digits make 24 bits, which are three bytes. The group starts again at zero, so what
        // remains after the loop is only the incomplete last group.
        if (at % 4 == 3) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            bytes.push_back(static_cast<std::uint8_t>(group));
            group = 0;
        }
    }
    // Two digits hold 12 bits, of which 8 are the byte: "TQ==" leaves 0x4D0, and shifting by 4
    // gives 0x4D.
    if (padding == 2) {
        if (group & 0x0F) return std::nullopt; // RFC 4648 section 3.5: the unused bits are zero
        bytes.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (padding == 1) {
        // Three digits hold 18 bits for two bytes, so the lowest two must be zero.
        if (group & 0x03) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(group >> 10));
        bytes.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return bytes;
}

RawSignature RawFromDer(std::span<const std::uint8_t> der) {
    // Short-form lengths only: a P-256 signature is never 128 bytes long.
    if (der.size() < 2 || der[0] != kDerSequence || der[1] != der.size() - 2)
        throw ESignatureMalformed("not a DER SEQUENCE of the signature's length");
    RawSignature raw;
    // Past the tag and length of the SEQUENCE. Each ReadInteger moves it on, so r has to be read
    // before s.
    std::size_t at = 2;
    ReadInteger(der, at, raw.data());
    ReadInteger(der, at, raw.data() + kScalarSize);
    if (at != der.size()) throw ESignatureMalformed("bytes follow the signature's INTEGERs");
    return raw;
}

std::vector<std::uint8_t> DerFromRaw(const RawSignature& raw) {
    std::vector<std::uint8_t> der = {kDerSequence, 0};
    AppendInteger(der, raw.data());
    AppendInteger(der, raw.data() + kScalarSize);
    // Filled in last, when the size is known. Each INTEGER takes at most 35 bytes, so the content
    // is at most 70 and fits the one length byte.
    der[1] = static_cast<std::uint8_t>(der.size() - 2);
    return der;
}

// A wrong size or tag counts as no signature at all; anything wrong after the tag counts as a
// malformed one, so callers can tell the two apart.
RawSignature ReadBlock(std::string_view block) {
    if (block.size() != kBlockSize || !block.starts_with(kTag)) throw ESignatureMissing();
    std::string_view text = block.substr(kTag.size());
    // Without a space, find gives npos and the word runs to the end of the text.
    const std::size_t end = std::min(text.find(' '), text.size());
    if (text.find_first_not_of(' ', end) != std::string_view::npos)
        throw ESignatureMalformed("the block holds more than one word after its tag");
    const auto der = Base64Decode(text.substr(0, end));
    if (!der || der->empty()) throw ESignatureMalformed("the signature is not base64 text");
    return RawFromDer(*der);
}

std::string MakeBlock(std::span<const std::uint8_t> der) {
    std::string block = std::string(kTag) + Base64Encode(der);
    // Must come before the resize, which would silently cut a longer text.
    if (block.size() > kBlockSize) throw EPackageSignatureError("The signature does not fit its block");
    block.resize(kBlockSize, ' ');
    return block;
}

// Low byte first, as the zip format stores the comment length.
std::string BlockCommentLength() {
    return {static_cast<char>(kBlockSize & 0xFF), static_cast<char>(kBlockSize >> 8)};
}

bool IsEndRecordOfBlock(std::string_view endRecord) {
    // The size is tested first because the two helpers read through a bare pointer.
    return endRecord.size() == zip::kEndOfCentralDirSize && IsEndRecord(endRecord.data()) &&
           EndRecordCommentLength(endRecord.data()) == kBlockSize;
}

std::optional<std::size_t> FindEndRecord(std::string_view tail) {
    constexpr std::size_t kRecordSize = zip::kEndOfCentralDirSize;
    // Goes backwards from the last place a whole record fits: with the format's 22-byte record and
    // a tail of 100 bytes, the first position tried is 78. A tail shorter than a record skips the
    // loop.
    for (std::size_t at = tail.size() < kRecordSize ? 0 : tail.size() - kRecordSize + 1; at-- > 0;) {
        const char* record = tail.data() + at;
        // The signature bytes can also occur by chance inside a comment, so the record's own
        // comment must end exactly where the tail does. The tail must therefore reach the end of
        // the package.
        if (IsEndRecord(record) && at + kRecordSize + EndRecordCommentLength(record) == tail.size())
            return at;
    }
    return std::nullopt;
}

std::string MessagePrefix(std::string_view packageName) {
    // The zero byte marks where the name ends, so "ab" followed by "c" and "a" followed by "bc"
    // give different messages. A zero inside the name would blur that border.
    if (packageName.find('\0') != std::string_view::npos)
        throw std::invalid_argument("A package name cannot hold a zero byte");
    std::string prefix(packageName);
    prefix += '\0';
    return prefix;
}

} // namespace signature
