// Whether an archive's files fit where they go, told before the first is written: a disk that fills
// half-way through the extraction leaves a broken game behind, and waiting will not make room.
#pragma once

#include "install/zip/zip_fs.h"
#include "install/zip/zip_header.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zip {

// The bytes extracting `entries` into `target` adds to the disk: the size of every file it writes (of two
// entries of one name, the later one's, names compared as Windows does), less the size of each file of
// that name already there, which it replaces. An entry whose name the extraction refuses counts nothing.
std::uint64_t RoomNeeded(const std::vector<TZipHeader>& entries, const std::filesystem::path& target,
                         FileSystem& files);

// Raises EZipNotEnoughSpace when the room the files need is more than `available` (empty: the system does
// not say, and nothing is refused). The files already there are looked at only when the archive's sizes
// alone do not fit.
void CheckRoom(const std::vector<TZipHeader>& entries, const std::filesystem::path& target, FileSystem& files,
               std::optional<std::uint64_t> available);

} // namespace zip
