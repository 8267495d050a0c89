#pragma once

#include "install/zip/zip_header.h"
#include "install/zip/zip_source.h"

#include <cstdint>
#include <vector>

namespace zip {

// The central directory, read whole before anything is extracted. Throws "Stream read error" for an
// empty archive, "Error reading zip file" when there is no end record or the directory is cut short,
// "Invalid Zip Central Header signature", and an error for an archive whose fields overflowed into ZIP64
// records (ZIP64 records beside valid fields are checked and read past). Throws EZipLayoutMismatch unless
// the end record and its comment end the archive (zero bytes of padding aside), one archive on one disk,
// a ZIP64 end record holds its fields alone and repeats the end record's, and the directory ends exactly
// where the end records start, with the size the end record gives.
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
// The same through the archive's lookahead (ArchiveReader::Peek), for going over every header before
// extracting without moving the window.
LocalHeader PeekLocalHeader(ArchiveReader& archive, std::uint32_t offset);

} // namespace zip
