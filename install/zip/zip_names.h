#pragma once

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

// The UTF-8 name of an Info-ZIP Unicode Path block (0x7075) in a local extra field, when its
// recorded CRC-32 matches the local header's name bytes.
std::optional<std::string> UnicodePathName(std::span<const std::uint8_t> extraField,
                                           std::span<const std::uint8_t> storedName);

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
