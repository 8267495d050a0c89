#pragma once

#include "install/zip/zip_header.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zip {

// Entry names as stored, in UTF-8: code page 437 translated, UTF-8 with every malformed sequence
// replaced by U+FFFD.
std::string DecodeCp437(std::span<const std::uint8_t> bytes);
std::string DecodeUtf8(std::span<const std::uint8_t> bytes);

// Whether a stored name is all ASCII, and so reads the same as UTF-8 and as code page 437.
bool IsAscii(std::span<const std::uint8_t> storedName);

// The UTF-8 name of an Info-ZIP Unicode Path block (0x7075) in an extra field, when its recorded CRC-32
// matches the name bytes stored in the same header.
std::optional<std::string> UnicodePathName(std::span<const std::uint8_t> extraField,
                                           std::span<const std::uint8_t> storedName);

// Throws EZipUnicodePathMismatch when a header's Unicode Path blocks could give its entry two names: for a
// stored ASCII name, any block (whatever CRC-32 it records) that spells another name; for any other, two
// blocks whose CRC-32 matches that name other.
void CheckUnicodePaths(std::span<const std::uint8_t> extraField, std::span<const std::uint8_t> storedName,
                       bool utf8, bool local);

// Throws EZipMixedNameEncodings when one of the headers says its name is UTF-8 and spells it beyond ASCII
// while another header lacks the flag. Names are then read the same by every reader, whether it decodes
// the archive's names together, as this one does, or each by its own flag.
void CheckNameEncodings(const std::vector<const TZipHeader*>& headers);

// Whether the archive's names are UTF-8: only when every entry says so (flag bit 11); otherwise every
// name is code page 437.
bool AllNamesUtf8(const std::vector<TZipHeader>& entries);

// An entry's name as one of its headers gives it, in UTF-8: the header's Unicode Path when its stored name
// goes beyond ASCII (the legacy code pages the field exists for), or else its stored name decoded as UTF-8
// or code page 437 (`utf8`).
std::string EntryName(std::span<const std::uint8_t> extraField, std::span<const std::uint8_t> storedName,
                      bool utf8);

// Where an entry named `name` (UTF-8) goes under `target`, by the Windows rules on every system:
// "/" and "\" both separate folders, one native separator joins target and name. Throws
// "Invalid characters in path" for codes 0-31 and " < > |, OutsideTarget for a name that is absolute
// (separator first, drive letter and colon) or climbs above the target with "..", then, for names
// Windows would not write as they are: "Invalid characters in path" for ":" anywhere, TrailingDotOrBlank
// for a part ending in a dot or blank, DeviceName for a device name (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, with any extension and in any case).
std::filesystem::path DestinationPath(const std::filesystem::path& target, const std::string& name);

// The folders and file of a name DestinationPath accepted, with "." and ".." applied: "a/../b/c" is
// {"b", "c"}.
std::vector<std::string> NameParts(const std::string& name);

// Windows matches names without regard to case, so an entry whose name differs from an earlier one's
// only in case writes the earlier one's file, and folders are matched the same way. This keeps the
// spelling each place was first given, so that every system writes where Windows writes.
class FirstSpellings {
public:
    // The parts with each one spelled as it was first met under the same (case-matched) folders.
    std::vector<std::string> Spell(const std::vector<std::string>& parts);

private:
    std::unordered_map<std::string, std::string> spellings_; // upper-case path so far -> first spelling
};

// The form Windows compares a name by, without regard to case (for the letters package names use): two
// names with the same folded form name the same file.
std::string FoldedName(std::string_view utf8);

// True when the destination names a folder (the entry name ended in a separator).
bool IsFolderPath(const std::filesystem::path& destination);

} // namespace zip
