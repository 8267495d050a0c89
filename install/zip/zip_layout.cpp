#include "install/zip/zip_layout.h"

#include "install/zip/zip_error.h"
#include "install/zip/zip_format.h"
#include "install/zip/zip_names.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zip {

namespace {

struct Extent {
    std::uint64_t start;
    std::uint64_t end; // first byte after
};

bool Overlap(const Extent& a, const Extent& b) {
    return a.start < b.end && b.start < a.end;
}

// The data of the first extra block with this id.
std::optional<std::span<const std::uint8_t>> ExtraBlock(std::span<const std::uint8_t> extraField,
                                                        std::uint16_t id) {
    std::size_t at = 0;
    while (extraField.size() - at >= kExtraBlockHeaderSize) {
        const std::size_t size = ReadLe16(&extraField[at + 2]);
        if (size > extraField.size() - at - kExtraBlockHeaderSize) break;
        if (ReadLe16(&extraField[at]) == id) return extraField.subspan(at + kExtraBlockHeaderSize, size);
        at += kExtraBlockHeaderSize + size;
    }
    return std::nullopt;
}

// The CRC-32 and sizes a local header carries; empty for a value it leaves to the data descriptor: a
// header with that flag writes 0 in their place (APPNOTE 4.4.4), and streaming writers of ZIP64 write
// all ones with 0 in the ZIP64 block.
struct Carried {
    std::optional<std::uint64_t> crc32;
    std::optional<std::uint64_t> compressedSize;
    std::optional<std::uint64_t> uncompressedSize;
};

Carried CarriedValues(const TZipHeader& local) {
    std::uint64_t uncompressed = local.UncompressedSize;
    std::uint64_t compressed = local.CompressedSize;
    constexpr std::size_t kOneSize = 8;
    if (uncompressed == kZip64Marker || compressed == kZip64Marker) {
        if (const auto block = ExtraBlock(local.ExtraField, kExtraZip64)) {
            // Both sizes, as a local header's block should hold them, or only the one marked.
            if (block->size() >= 2 * kOneSize) {
                if (uncompressed == kZip64Marker) uncompressed = ReadLe64(block->data());
                if (compressed == kZip64Marker) compressed = ReadLe64(block->data() + kOneSize);
            } else if (block->size() >= kOneSize) {
                (uncompressed == kZip64Marker ? uncompressed : compressed) = ReadLe64(block->data());
            }
        }
    }
    const bool described = (local.Flag & kFlagDataDescriptor) != 0;
    const auto carried = [&](std::uint64_t value) {
        return described && value == 0 ? std::nullopt : std::optional<std::uint64_t>(value);
    };
    return {carried(local.CRC32), carried(compressed), carried(uncompressed)};
}

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// Throws EZipHeaderMismatch for the first field on which the entry's two headers disagree.
void CheckAgreement(const TZipHeader& central, const TZipHeader& local, bool utf8Names) {
    using Field = EZipHeaderMismatch::Field;
    const auto decoded = [&](const std::vector<std::uint8_t>& stored) {
        return utf8Names ? DecodeUtf8(stored) : DecodeCp437(stored);
    };
    // Readers that know no Unicode Path fields go by the stored names, the others by the fields: both
    // must lead to the same name.
    if (local.FileName != central.FileName) {
        throw EZipHeaderMismatch(decoded(central.FileName), Field::Name, Quoted(decoded(local.FileName)),
                                 Quoted(decoded(central.FileName)));
    }
    if (!local.ExtraField.empty() || !central.ExtraField.empty()) {
        const std::string localName = EntryName(local.ExtraField, local.FileName, utf8Names);
        const std::string centralName = EntryName(central.ExtraField, central.FileName, utf8Names);
        if (localName != centralName)
            throw EZipHeaderMismatch(centralName, Field::Name, Quoted(localName), Quoted(centralName));
    }
    const auto fault = [&](Field field, const std::string& localValue, const std::string& centralValue) {
        return EZipHeaderMismatch(EntryName(central.ExtraField, central.FileName, utf8Names), field,
                                  localValue, centralValue);
    };
    if (local.CompressionMethod != central.CompressionMethod) {
        throw fault(Field::Method, std::to_string(local.CompressionMethod),
                    std::to_string(central.CompressionMethod));
    }
    const Carried carried = CarriedValues(local);
    if (carried.compressedSize && *carried.compressedSize != central.CompressedSize) {
        throw fault(Field::CompressedSize, std::to_string(*carried.compressedSize),
                    std::to_string(central.CompressedSize));
    }
    if (carried.uncompressedSize && *carried.uncompressedSize != central.UncompressedSize) {
        throw fault(Field::UncompressedSize, std::to_string(*carried.uncompressedSize),
                    std::to_string(central.UncompressedSize));
    }
    if (carried.crc32 && *carried.crc32 != central.CRC32)
        throw fault(Field::Crc32, Hex(*carried.crc32), Hex(central.CRC32));
}

// Throws for the first fault of one entry's headers that other readers would read differently.
void CheckEntry(const TZipHeader& central, const TZipHeader& local, bool utf8Names) {
    // APPNOTE 4.4.4: bit 0 marks encrypted data, bit 6 strong encryption.
    constexpr std::uint16_t kEncrypted = kFlagEncrypted | kFlagStrongEncryption;
    if (((central.Flag | local.Flag) & kEncrypted) != 0)
        throw EZipEncryptedEntry(EntryName(central.ExtraField, central.FileName, utf8Names));
    CheckUnicodePaths(central.ExtraField, central.FileName, utf8Names, false);
    CheckUnicodePaths(local.ExtraField, local.FileName, utf8Names, true);
    CheckAgreement(central, local, utf8Names);
}

} // namespace

void CheckLayout(ArchiveReader& archive, const CentralDirectory& directory,
                 const std::function<void()>& afterHeader) {
    const bool utf8Names = AllNamesUtf8(directory.entries);
    std::vector<Extent> extents;
    extents.reserve(directory.entries.size());
    std::vector<LocalHeader> locals;
    locals.reserve(directory.entries.size());
    std::exception_ptr firstFault;
    for (const TZipHeader& entry : directory.entries) {
        try {
            locals.push_back(PeekLocalHeader(archive, entry.LocalHeaderOffset));
            const LocalHeader& local = locals.back();
            // The data descriptor after the data is left out: nothing reads it.
            extents.push_back({entry.LocalHeaderOffset, local.dataOffset + entry.CompressedSize});
            CheckEntry(entry, local.header, utf8Names);
        } catch (const EZipError&) {
            if (!firstFault) firstFault = std::current_exception();
        }
        if (afterHeader) afterHeader();
    }

    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.start < b.start; });
    const Extent central{directory.start, directory.end};
    std::uint64_t reached = 0;
    for (const Extent& extent : extents) {
        if (extent.start < reached || Overlap(extent, central)) throw EZipError(kOverlappingEntries);
        reached = std::max(reached, extent.end);
    }

    std::uint64_t first = directory.start;
    for (const TZipHeader& entry : directory.entries)
        first = std::min<std::uint64_t>(first, entry.LocalHeaderOffset);
    if (first != 0) throw BytesBeforeFirstHeader(first);

    if (firstFault) std::rethrow_exception(firstFault);

    std::vector<const TZipHeader*> headers;
    for (const TZipHeader& entry : directory.entries)
        headers.push_back(&entry);
    for (const LocalHeader& local : locals)
        headers.push_back(&local.header);
    CheckNameEncodings(headers);
}

} // namespace zip
