#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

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
// "Invalid characters in path" for codes 0-31 and " < > |, and OutsideTarget for a name
// that is absolute (separator first, drive letter and colon) or climbs above the target with "..".
std::filesystem::path DestinationPath(const std::filesystem::path& target, const std::string& name);

// True when the destination names a folder (the entry name ended in a separator).
bool IsFolderPath(const std::filesystem::path& destination);

} // namespace zip
