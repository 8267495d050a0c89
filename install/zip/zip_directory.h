#pragma once

#include "install/zip/zip_header.h"
#include "install/zip/zip_source.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zip {

// The central directory, read whole before anything is extracted. Throws "Stream read error" for an
// empty archive, "Error reading zip file" when there is no end record or the directory is cut short,
// "Invalid Zip Central Header signature", and an error for an archive whose fields overflowed into ZIP64
// records (ZIP64 records beside valid fields are read past).
struct CentralDirectory {
    std::vector<TZipHeader> entries;
    std::uint64_t start; // offset of the first header
    std::uint64_t end;   // first byte after the last header
};
CentralDirectory ReadCentralDirectory(ArchiveReader& archive);

struct LocalHeader {
    TZipHeader header;        // only the fields a local header has; the others stay 0
    std::uint64_t dataOffset; // first byte after the header, its name and extra field
};

// The local header at the entry's offset. Throws "Invalid Zip Local Header signature", or
// "Stream read error" when it does not fit in the archive.
LocalHeader ReadLocalHeader(ArchiveReader& archive, std::uint32_t offset);

// Where the data of the entry whose local header is at `offset` begins, read from the header's fixed
// part alone; empty when there is no local header there (the entry fails when its turn comes).
std::optional<std::uint64_t> LocalDataOffset(ArchiveReader& archive, std::uint32_t offset);

} // namespace zip
