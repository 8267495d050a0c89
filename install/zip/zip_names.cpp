/*
 * Decodes the stored names of archive entries to UTF-8, checks them, and turns them into paths
 * below a target folder. A name is read as UTF-8 or code page 437, unless it goes beyond ASCII and
 * a Unicode Path block with a matching CRC-32 replaces it. DestinationPath refuses forbidden
 * characters first, then names that leave the target, then names Windows would alter or take for a
 * device, and only then joins the path. NameParts resolves the steps in a name, and FirstSpellings
 * gives parts that differ only in case the spelling seen first, which it remembers between calls.
 */
#include "install/zip/zip_names.h"

#include "base/text.h"
#include "install/zip/zip_error.h"
#include "install/zip/zip_format.h"

#include <zlib.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace zip {

namespace {

// Stands in for each malformed sequence DecodeUtf8 meets.
constexpr char32_t kReplacement = 0xFFFD;

// Code page 437 above 0x7F; below that it is ASCII (the control codes stay control codes).
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool IsNameSeparator(char c) {
    return c == '/' || c == '\\';
}

// Follows the running system, unlike IsNameSeparator: outside Windows a backslash in the target
// folder's path is an ordinary character.
bool IsTargetSeparator(std::filesystem::path::value_type c) {
#ifdef _WIN32
    return c == L'\\' || c == L'/';
#else
    return c == '/';
#endif
}

// A colon is missing here on purpose of order: DestinationPath tests this first, and "C:\x" should
// be reported as outside the target, not as a bad character. "?" and "*" pass too and are left to
// the file system.
bool IsForbidden(unsigned char c) {
    return c < 32 || c == '"' || c == '<' || c == '>' || c == '|';
}

bool IsAbsolute(const std::string& name) {
    if (!name.empty() && IsNameSeparator(name[0])) return true; // also "\\?\" and "\\server\share"
    // Tests the letter and the length only, which makes name[1] valid in the return. "C:x" counts
    // as absolute as well, since Windows resolves it against the current folder of that drive.
    const bool driveLetter =
        name.size() >= 2 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    return driveLetter && name[1] == ':';
}

// Windows drops trailing dots and spaces from a path component, so "..." and ".. " may reach the
// parent as well: every component made of dots and spaces with at least two dots counts as a step up.
bool StepsUp(std::string_view segment) {
    if (segment.find_first_not_of(". ") != std::string_view::npos) return false;
    return std::count(segment.begin(), segment.end(), '.') >= 2;
}

bool ClimbsAboveStart(const std::string& name) {
    int depth = 0;
    std::size_t start = 0;
    // With <= the part after the last separator is handled too, even when empty; start then
    // becomes size + 1 and the loop ends.
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !IsNameSeparator(name[end]))
            ++end;
        const std::string_view segment(name.data() + start, end - start);
        if (StepsUp(segment)) {
            // Tested at every step, not at the end: "../a" would finish at depth 0 although it
            // leaves the start. "a/../b" goes 1, 0, 1 and passes.
            if (--depth < 0) return true;
        } else if (segment.find_first_not_of(". ") != std::string_view::npos) {
            // Empty parts and a single "." don't count as a level; if they did, "./../x" would go
            // 1, 0, 1 and slip through.
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

// "." and ".." are steps, not names; every other part is a file or folder name.
bool IsStep(std::string_view part) {
    return part == "." || part == "..";
}

// Windows drops a trailing dot or blank from a name, so the file would get another name than the
// entry's (and "x." would write "x").
bool EndsInDotOrBlank(std::string_view part) {
    return !part.empty() && !IsStep(part) && (part.back() == '.' || part.back() == ' ');
}

// Leaves bytes above 0x7F alone, so the UTF-8 superscripts compared in IsDeviceName stay intact.
char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Windows opens a device instead of a file for these names, with any extension and any trailing
// blanks before it ("nul.txt", "COM1 .log"). Microsoft's naming rules add the superscript digits 1-3
// to COM and LPT.
bool IsDeviceName(std::string_view part) {
    // Cut at the first dot, not the last: "nul.tar.gz" gives "nul". Without a dot the whole part
    // is kept.
    std::string_view base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    std::string upper;
    for (const char c : base)
        upper += AsciiUpper(c);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0))
        return false;
    // A superscript digit takes two bytes in UTF-8, hence the string comparisons. "COM10" and
    // "COM0" are ordinary names here.
    const std::string_view number = std::string_view(upper).substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Splits at both separators; empty parts (from "a//b" or a trailing separator) are left out.
std::vector<std::string_view> SplitName(std::string_view name) {
    // The views point into the caller's text, which must outlive them.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !IsNameSeparator(name[end]))
            ++end;
        if (end > start) parts.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Windows-style rules a name can break only as a whole: checked after the path is known to stay inside.
void CheckWindowsNames(const std::string& name) {
    for (const std::string_view part : SplitName(name)) {
        // On NTFS "a:b" names an alternate stream of the file "a", so a colon is refused in any
        // part.
        if (part.find(':') != std::string_view::npos) throw EZipError(kInvalidCharacters);
        if (EndsInDotOrBlank(part)) throw TrailingDotOrBlank(name);
        if (IsDeviceName(part)) throw DeviceName(name);
    }
}

// The upper-case form Windows compares names by, for the Latin letters a package's names use (ASCII,
// Latin-1 and Latin Extended-A); other characters compare as they are.
char32_t FoldCase(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    // 0xF7 is the division sign; subtracting 0x20 would turn it into the multiplication sign,
    // 0xD7.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    // The capital of this Latin-1 letter lies outside Latin-1, so no fixed offset reaches it.
    if (c == 0xFF) return 0x178;
    // In these ranges capitals are even and the small letter follows: 0x101 becomes 0x100. The
    // gaps leave out characters without such a neighbour, such as 0x131 and 0x138.
    const bool pairedEvenOdd =
        (c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    if (pairedEvenOdd && (c & 1) != 0) return c - 1;
    // Here the parity is reversed: capitals are odd, so 0x13A becomes 0x139.
    const bool pairedOddEven = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (pairedOddEven && (c & 1) == 0) return c - 1;
    return c;
}

std::string FoldedKey(std::string_view utf8) {
    std::string key;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // Names reaching here are well-formed UTF-8 (decoded or repaired on the way in).
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shift yields the lead byte's payload mask: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
        // 4. The bytes C3 A9 give 3, then 0xE9, which folds to 0xC9.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        AppendUtf8(key, FoldCase(c));
        i += length;
    }
    return key;
}

} // namespace

std::string DecodeCp437(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Every byte has a character, so this decoding cannot fail: 0x81 takes table entry 1, 0x00FC.
    for (const std::uint8_t b : bytes)
        AppendUtf8(out, b < 0x80 ? b : kCp437High[b - 0x80]);
    return out;
}

std::string DecodeUtf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        std::size_t length = 0;
        char32_t c = 0;
        // The smallest value that needs this length. It rejects overlong forms: C0 AF would
        // otherwise decode to "/", a separator that the stored bytes don't show.
        char32_t minimum = 0;
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, c = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, c = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, c = lead & 0x07, minimum = 0x10000;
        }
        // Counts the lead byte, so every pass moves forward. Reading stops at the first byte that
        // is no continuation, which keeps it for the next pass: E2 82 41 gives one replacement
        // character and then "A".
        std::size_t taken = 1;
        while (length != 0 && taken < length && i + taken < bytes.size() &&
               (bytes[i + taken] & 0xC0) == 0x80) {
            c = (c << 6) | (bytes[i + taken] & 0x3F);
            ++taken;
        }
        // A length of 0 means a byte that cannot start a sequence. Surrogates and values above
        // 0x10FFFF are no characters, even when their bytes are well formed.
        const bool valid =
            length != 0 && taken == length && c >= minimum && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        AppendUtf8(out, valid ? c : kReplacement);
        i += taken;
    }
    return out;
}

// True for an empty name.
bool IsAscii(std::span<const std::uint8_t> storedName) {
    return std::all_of(storedName.begin(), storedName.end(), [](std::uint8_t b) { return b < 0x80; });
}

namespace {

struct UnicodePath {
    bool crcMatches; // the CRC-32 it records is that of the header's stored name
    std::span<const std::uint8_t> name;
};

// Every Unicode Path block of an extra field, in order.
std::vector<UnicodePath> UnicodePaths(std::span<const std::uint8_t> extraField,
                                      std::span<const std::uint8_t> storedName) {
    std::vector<UnicodePath> paths;
    std::size_t at = 0;
    // The subtraction cannot wrap: at only moves past a block once its size is known to fit.
    while (extraField.size() - at >= kExtraBlockHeaderSize) {
        const std::uint16_t id = ReadLe16(&extraField[at]);
        const std::size_t size = ReadLe16(&extraField[at + 2]);
        at += kExtraBlockHeaderSize;
        if (size > extraField.size() - at) break;
        // A block too short for its prefix is skipped, and the walk goes on behind it.
        if (id == kExtraInfoZipUnicodePath && size >= kUnicodePathPrefixSize) {
            // One version byte precedes the CRC-32, hence the offset of 1.
            const std::uint32_t recorded = ReadLe32(&extraField[at + 1]);
            const auto actual =
                static_cast<std::uint32_t>(crc32(0, storedName.data(), static_cast<uInt>(storedName.size())));
            paths.push_back({recorded == actual,
                             extraField.subspan(at + kUnicodePathPrefixSize, size - kUnicodePathPrefixSize)});
        }
        at += size;
    }
    return paths;
}

// The four-iterator form compares the lengths too, so a prefix is not taken for an equal name.
bool SameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace

std::optional<std::string> UnicodePathName(std::span<const std::uint8_t> extraField,
                                           std::span<const std::uint8_t> storedName) {
    // The first block with a matching CRC-32 wins. One that doesn't match was written for a
    // different stored name.
    for (const UnicodePath& path : UnicodePaths(extraField, storedName))
        if (path.crcMatches) return DecodeUtf8(path.name);
    return std::nullopt;
}

void CheckUnicodePaths(std::span<const std::uint8_t> extraField, std::span<const std::uint8_t> storedName,
                       bool utf8, bool local) {
    const bool ascii = IsAscii(storedName);
    // The first name with a matching CRC-32, the same one UnicodePathName returns. Beyond ASCII,
    // later matching blocks must repeat it, and blocks that don't match are ignored.
    std::optional<std::span<const std::uint8_t>> taken;
    for (const UnicodePath& path : UnicodePaths(extraField, storedName)) {
        // Readers differ on whether they check the CRC-32 at all: for an ASCII name, no field may name
        // anything else.
        const bool differs = ascii ? !SameBytes(path.name, storedName)
                                   : path.crcMatches && taken && !SameBytes(path.name, *taken);
        if (differs) {
            throw EZipUnicodePathMismatch(utf8 ? DecodeUtf8(storedName) : DecodeCp437(storedName),
                                          DecodeUtf8(path.name), local);
        }
        if (path.crcMatches && !taken) taken = path.name;
    }
}

// Flagged ASCII names read alike in both encodings and are passed over. An unflagged header counts
// even when its name is ASCII, because one such entry makes AllNamesUtf8 false, and flagged names
// would then be decoded as code page 437.
void CheckNameEncodings(const std::vector<const TZipHeader*>& headers) {
    const TZipHeader* utf8 = nullptr;
    const TZipHeader* other = nullptr;
    for (const TZipHeader* header : headers) {
        if ((header->Flag & kFlagUtf8) == 0) {
            if (!other) other = header;
        } else if (!utf8 && !IsAscii(header->FileName)) {
            utf8 = header;
        }
    }
    if (utf8 && other) throw EZipMixedNameEncodings(DecodeUtf8(utf8->FileName), DecodeCp437(other->FileName));
}

bool AllNamesUtf8(const std::vector<TZipHeader>& entries) {
    return std::all_of(entries.begin(), entries.end(),
                       [](const TZipHeader& h) { return (h.Flag & kFlagUtf8) != 0; });
}

std::string EntryName(std::span<const std::uint8_t> extraField, std::span<const std::uint8_t> storedName,
                      bool utf8) {
    // An ASCII name is taken as stored, whatever the blocks say; CheckUnicodePaths is what refuses
    // blocks that differ from it.
    if (!IsAscii(storedName)) {
        if (auto unicodeName = UnicodePathName(extraField, storedName)) return std::move(*unicodeName);
    }
    return utf8 ? DecodeUtf8(storedName) : DecodeCp437(storedName);
}

std::filesystem::path DestinationPath(const std::filesystem::path& target, const std::string& name) {
    using String = std::filesystem::path::string_type;
    constexpr auto kSeparator = std::filesystem::path::preferred_separator;

    for (const char c : name) {
        if (IsForbidden(static_cast<unsigned char>(c))) throw EZipError(kInvalidCharacters);
    }
    if (IsAbsolute(name) || ClimbsAboveStart(name)) throw OutsideTarget(name);
    CheckWindowsNames(name);

    String joined = target.native();
    // An empty target means the current folder; without the dot, the separator added below would
    // make the path start at the root.
    if (joined.empty()) joined.push_back('.');
    // Shortens a run of trailing separators to one, so "out//" becomes "out/", while a lone "/" is
    // kept.
    while (joined.size() > 1 && IsTargetSeparator(joined.back()) &&
           IsTargetSeparator(joined[joined.size() - 2])) {
        joined.pop_back();
    }
    if (!IsTargetSeparator(joined.back())) joined.push_back(kSeparator);

    String tail = FromUtf8(name);
    for (auto& c : tail) {
        // Backslashes are converted on every system, so the path has the same levels that the
        // checks above saw.
        if (c == '/' || c == '\\') c = kSeparator;
    }
    return joined + tail;
}

// Relies on DestinationPath having converted the separators: on Windows a path ending in "/" would
// not count as a folder.
bool IsFolderPath(const std::filesystem::path& destination) {
    const auto& text = destination.native();
    return !text.empty() && text.back() == std::filesystem::path::preferred_separator;
}

} // namespace zip

namespace zip {

std::string FoldedName(std::string_view utf8) {
    return FoldedKey(utf8);
}

std::vector<std::string> NameParts(const std::string& name) {
    std::vector<std::string> parts;
    for (const std::string_view part : SplitName(name)) {
        if (part == ".") continue;
        if (part == "..") {
            // A step up with nothing before it is dropped silently; DestinationPath throws for
            // such names. "a/./b/../c" gives "a" and "c".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.emplace_back(part);
    }
    return parts;
}

std::vector<std::string> FirstSpellings::Spell(const std::vector<std::string>& parts) {
    std::vector<std::string> spelled;
    std::string key;
    for (const std::string& part : parts) {
        key += FoldedKey(part);
        // try_emplace keeps an existing entry, so the order of calls decides the spelling: after
        // "Data/a.txt", the parts of "DATA/b.txt" come back as "Data" and "b.txt". The key covers
        // the path so far, so equally named folders under different parents keep their own
        // spelling.
        spelled.push_back(spellings_.try_emplace(key, part).first->second);
        // Keeps "ab" followed by "c" apart from "a" followed by "bc".
        key += '/';
    }
    return spelled;
}

} // namespace zip
