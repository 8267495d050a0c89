/*
 * Converts a signature block between its text and its parts, locates the ZIP end record that
 * carries it, and lays out the statement that is signed. ReadBlock splits the text into product,
 * release and signature, passing the last through Base64Decode and RawFromDer; MakeBlock builds
 * the same text from its parts. The functions share no changing state. Parsing is strict, so that
 * a value has one accepted spelling and a block cannot be altered and still read the same.
 */
#include "install/trust/signature_format.h"

#include "install/zip/zip_format.h"

#include <algorithm>
#include <stdexcept>

namespace signature {

namespace {

// A digit's position is its value: 'A' is 0, 'a' 26, '0' 52 and '/' 63.
constexpr std::string_view kBase64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// FIPS 186-4 D.1.2.3: the order n of P-256's base point.
constexpr std::array<std::uint8_t, kScalarSize> kOrder = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
// (n - 1) / 2, the largest s in its low form.
constexpr std::array<std::uint8_t, kScalarSize> kHalfOrder = {
    0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xDE, 0x73, 0x7D, 0x56, 0xD3, 0x8B, 0xCF, 0x42, 0x79, 0xDC, 0xE5, 0x61, 0x7E, 0x31, 0x92, 0xA8};

// X.690: the tags of a signature's DER.
constexpr std::uint8_t kDerSequence = 0x30;
constexpr std::uint8_t kDerInteger = 0x02;

// Gives -1 for a character outside the alphabet. '=' is one of these, so padding anywhere but at
// the end makes Base64Decode fail.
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
    // `at` never passes der.size(), so the subtraction cannot wrap: it starts at 2 in a DER of at
    // least 2 bytes and moves only after a check.
    if (der.size() - at < 2 || der[at] != kDerInteger) throw ESignatureMalformed("an INTEGER is missing");
    // A long-form length byte (0x80 or more) is read as a plain number and refused by the checks
    // below, since so long a value overruns the DER or exceeds 32 bytes.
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
    // Dropping the sign byte brings a 33-byte INTEGER down to 32. The INTEGER 0, a single zero
    // byte, becomes empty here, leaves `out` all zero and is refused below.
    if (value[0] == 0) value = value.subspan(1);
    if (value.size() > kScalarSize) throw ESignatureMalformed("an INTEGER is larger than 32 bytes");
    std::fill(out, out + kScalarSize, 0);
    // Right-aligned, as the number is big-endian: a 3-byte value lands in out[29] to out[31].
    std::copy(value.begin(), value.end(), out + kScalarSize - value.size());
    const bool zero = std::all_of(out, out + kScalarSize, [](std::uint8_t b) { return b == 0; });
    // For big-endian numbers of equal width, byte order is numeric order. The comparison is
    // strict, so n itself is refused.
    if (zero || !std::lexicographical_compare(out, out + kScalarSize, kOrder.begin(), kOrder.end()))
        throw ESignatureMalformed("r or s lies outside 1 to n-1");
}

// Writes the shortest INTEGER that stays positive: the value 1 becomes 02 01 01, and 0x80 becomes
// 02 02 00 80, with a zero byte to keep the sign bit clear.
void AppendInteger(std::vector<std::uint8_t>& der, const std::uint8_t* value) {
    const std::uint8_t* first =
        std::find_if(value, value + kScalarSize, [](std::uint8_t b) { return b != 0; });
    // For a value of zero, `first` is the end and must not be dereferenced, so that test comes
    // first; the pad byte alone then stands for the number.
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
        // `count` bytes need count + 1 digits, and '=' fills the rest. The single byte 0x4D gives
        // the values 19 and 16, hence "TQ==".
        for (std::size_t digit = 0; digit < 4; ++digit)
            text += digit <= count ? kBase64Digits[(group >> (18 - 6 * digit)) & 63] : '=';
    }
    return text;
}

// Empty text decodes to no bytes rather than to a failure; ReadBlock refuses that case itself.
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    std::vector<std::uint8_t> bytes;
    std::uint32_t group = 0;
    for (std::size_t at = 0; at < text.size() - padding; ++at) {
        const int value = Base64Value(text[at]);
        if (value < 0) return std::nullopt;
        // Cleared after four digits, `group` never holds more than 24 bits. What remains after the
        // loop is the padded last group.
        group = group << 6 | static_cast<std::uint32_t>(value);
        if (at % 4 == 3) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            bytes.push_back(static_cast<std::uint8_t>(group));
            group = 0;
        }
    }
    if (padding == 2) {
        // Two digits carry 12 bits for one byte. "TQ==" leaves 0x4D0 and yields 0x4D; "TR=="
        // leaves 0x4D1 and is refused, as it would otherwise decode to the same byte.
        if (group & 0x0F) return std::nullopt; // RFC 4648 section 3.5: the unused bits are zero
        bytes.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (padding == 1) {
        // Three digits carry 18 bits for two bytes, so two bits are unused.
        if (group & 0x03) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(group >> 10));
        bytes.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return bytes;
}

// If (r, s) verifies, so does (r, n - s). Taking only the lower half, (n - 1) / 2 included, leaves
// one valid form of a signature.
bool IsLowS(const RawSignature& raw) {
    const auto s = raw.begin() + kScalarSize;
    return !std::lexicographical_compare(kHalfOrder.begin(), kHalfOrder.end(), s, raw.end());
}

RawSignature RawFromDer(std::span<const std::uint8_t> der) {
    // Short-form lengths only: a P-256 signature is never 128 bytes long.
    if (der.size() < 2 || der[0] != kDerSequence || der[1] != der.size() - 2)
        throw ESignatureMalformed("not a DER SEQUENCE of the signature's length");
    // Needs no initial value: ReadInteger fills its 32 bytes or throws.
    RawSignature raw;
    std::size_t at = 2;
    ReadInteger(der, at, raw.data());
    ReadInteger(der, at, raw.data() + kScalarSize);
    if (at != der.size()) throw ESignatureMalformed("bytes follow the signature's INTEGERs");
    if (!IsLowS(raw))
        throw ESignatureMalformed("s lies above (n-1)/2: the signature is not in its low-s form");
    return raw;
}

std::vector<std::uint8_t> DerFromRaw(const RawSignature& raw) {
    // The length is filled in at the end, once both INTEGERs are written. It is at most 70, two
    // INTEGERs of 35 bytes, so one byte holds it.
    std::vector<std::uint8_t> der = {kDerSequence, 0};
    AppendInteger(der, raw.data());
    AppendInteger(der, raw.data() + kScalarSize);
    der[1] = static_cast<std::uint8_t>(der.size() - 2);
    return der;
}

SignatureBlock ReadBlock(std::string_view block) {
    if (block.size() != kBlockSize || !block.starts_with(kTag)) throw ESignatureMissing();
    // The words, each after one space, then spaces to the block's end.
    const std::string_view rest = block.substr(kTag.size());
    // With nothing but spaces, find_last_not_of gives npos, and adding 1 wraps to 0, so the text
    // is empty.
    const std::string_view text = rest.substr(0, rest.find_last_not_of(' ') + 1);
    std::vector<std::string_view> words;
    // The loop runs up to and including text.size(), so empty text gives one empty word. Two
    // spaces in a row also give an empty word, which the check below refuses.
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (words.size() != 3 || std::ranges::any_of(words, [](std::string_view word) { return word.empty(); }))
        throw ESignatureMalformed("the block does not hold three words after its tag, each after one space");
    SignatureBlock read;
    if (!IsProductIdentifier(words[0]))
        throw ESignatureMalformed(
            "the product is not an identifier of up to 32 lower-case letters, digits, dots and hyphens");
    read.product = words[0];
    const auto release = ParseRelease(words[1]);
    if (!release) throw ESignatureMalformed("the release is not a number of at most 18 digits");
    read.release = *release;
    const auto der = Base64Decode(words[2]);
    if (!der || der->empty()) throw ESignatureMalformed("the signature is not base64 text");
    read.signature = RawFromDer(*der);
    return read;
}

std::string MakeBlock(std::string_view product, std::uint64_t release, std::span<const std::uint8_t> der) {
    if (!IsProductIdentifier(product)) throw std::invalid_argument("Not a product identifier");
    if (release > kMaxRelease) throw std::invalid_argument("A release number has at most 18 digits");
    std::string block =
        std::string(kTag) + std::string(product) + ' ' + std::to_string(release) + ' ' + Base64Encode(der);
    // Must come before resize, which would silently cut a longer block. The DER itself is not
    // checked here; PackageSigning::Ending does that first.
    if (block.size() > kBlockSize) throw EPackageSignatureError("The signature does not fit its block");
    block.resize(kBlockSize, ' ');
    return block;
}

// The allowed characters exclude the space that separates words in the block and the zero byte
// that separates fields in the statement.
bool IsProductIdentifier(std::string_view text) {
    return !text.empty() && text.size() <= kMaxProductSize &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
           });
}

// "0" is accepted but "07" is not: Statement prints the number with std::to_string, so the block's
// text must be that same spelling. Eighteen digits stay below 10^18, so the value cannot overflow
// 64 bits.
std::optional<std::uint64_t> ParseRelease(std::string_view text) {
    if (text.empty() || text.size() > kMaxReleaseDigits || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::string BlockCommentLength() {
    // The braces build a string of exactly two characters, low byte first, even if one of them is
    // zero. A size of 300 would give 0x2C 0x01.
    return {static_cast<char>(kBlockSize & 0xFF), static_cast<char>(kBlockSize >> 8)};
}

bool IsEndRecordOfBlock(std::string_view endRecord) {
    // The size is tested first, since the two reads after it need a whole record.
    return endRecord.size() == zip::kEndOfCentralDirSize && IsEndRecord(endRecord.data()) &&
           EndRecordCommentLength(endRecord.data()) == kBlockSize;
}

std::optional<std::size_t> FindEndRecord(std::string_view tail) {
    constexpr std::size_t kRecordSize = zip::kEndOfCentralDirSize;
    // Walks backwards from the last offset where a whole record fits; `at` starts one above it
    // because the condition decrements before the body runs. A tail shorter than a record skips
    // the loop.
    for (std::size_t at = tail.size() < kRecordSize ? 0 : tail.size() - kRecordSize + 1; at-- > 0;) {
        const char* record = tail.data() + at;
        // Signature bytes occurring by chance inside a comment are passed over unless their length
        // field also reaches the end exactly. In a 100-byte tail, a 22-byte record with a 10-byte
        // comment matches at 68.
        if (IsEndRecord(record) && at + kRecordSize + EndRecordCommentLength(record) == tail.size())
            return at;
    }
    return std::nullopt;
}

// PackageHasher's constructor calls this too, so a bad name fails before a package is read.
void CheckPackageName(std::string_view packageName) {
    if (packageName.find('\0') != std::string_view::npos)
        throw std::invalid_argument("A package name cannot hold a zero byte");
}

std::string Statement(std::string_view product, std::string_view packageName, std::uint64_t release,
                      const Sha256Digest& archiveDigest) {
    CheckPackageName(packageName);
    if (!IsProductIdentifier(product)) throw std::invalid_argument("Not a product identifier");
    if (release > kMaxRelease) throw std::invalid_argument("A release number has at most 18 digits");
    std::string statement =
        std::string(product) + '\0' + std::string(packageName) + '\0' + std::to_string(release) + '\0';
    statement.append(archiveDigest.begin(), archiveDigest.end());
    return statement;
}

} // namespace signature
