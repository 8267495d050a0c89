#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Builds ZIP archives in memory for the tests, including broken ones: every field can be set by hand.
namespace ziptest {

// 2021-06-15 10:30:00 as an MS-DOS date (high half) and time (low half).
constexpr std::uint32_t kJune15th2021At1030 =
    (((2021 - 1980) << 9 | 6 << 5 | 15) << 16) | (10 << 11 | 30 << 5);

constexpr std::uint16_t kMadeByMsDos = 20;         // host 0, APPNOTE 2.0
constexpr std::uint16_t kMadeByUnix = 3 << 8 | 30; // host 3

struct Entry {
    std::string name; // bytes as stored in both headers
    std::string data; // the uncompressed content
    std::uint16_t method = 8;
    std::optional<std::string> storedData; // the bytes written as the entry's data instead of encoding `data`
    std::uint16_t flag = 0;
    std::optional<std::uint16_t> localFlag; // the local header's flag instead of `flag`
    std::uint32_t modified = kJune15th2021At1030;
    std::uint16_t madeBy = kMadeByUnix;
    std::uint32_t externalAttributes = 0100644u << 16;
    std::optional<std::uint32_t> crc;          // instead of the CRC-32 of `data`
    std::optional<std::uint32_t> declaredSize; // the uncompressed size in both headers instead of `data`'s
    std::string localExtra;
    std::string centralExtra;
    std::optional<std::string> localName; // the local header's name instead of `name`
    bool dataDescriptor = false;          // sizes and CRC after the data (flag bit 3)
    // Writes no local header or data: the central header names those of the earlier entry at this index,
    // with its sizes and CRC-32.
    std::optional<std::size_t> sameDataAs;
};

// An entry of `name` holding `data`, deflated unless told otherwise; the rest as Entry's defaults.
inline Entry File(std::string name, std::string data, std::uint16_t method = 8) {
    Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.method = method;
    return e;
}

std::string Deflate(const std::string& data, int level = 6);
std::uint32_t Crc32(const std::string& data);

// Local headers and data in order, then the central directory and the end record; after `before` when
// given (as a self-extracting program's), which every offset counts.
std::string Build(const std::vector<Entry>& entries, const std::string& before = {});

// The extra block of an Info-ZIP Unicode Path field naming `utf8Name`, recording `nameCrc`.
std::string UnicodePathExtra(const std::string& utf8Name, std::uint32_t nameCrc);

// The archive with a ZIP64 end record and locator put before its end record, copying its fields, as
// packers that always write them do; the record carries `extensibleData` after its fields when given.
std::string WithZip64EndRecord(std::string archive, const std::string& extensibleData = {});

// An archive of `shown` whose ZIP64 end record hides a second central directory, of `hidden`, in its
// extensible data, followed by a copy of the record that names that directory: readers that look for the
// record a fixed size before its locator (Python's zipfile) find `hidden`, those that follow the locator
// find `shown`. The hidden entries' local headers and data lie between the shown ones' and their directory.
std::string WithHiddenZip64Directory(const std::vector<Entry>& shown, const std::vector<Entry>& hidden);

// Offsets read back from a built archive, for damaging it on purpose.
std::uint32_t CentralDirectoryOffset(const std::string& archive);
std::size_t EndRecordOffset(const std::string& archive);
void PutLe32(std::string& archive, std::size_t at, std::uint32_t value);

std::string RandomBytes(std::size_t count, std::uint32_t seed);

} // namespace ziptest
