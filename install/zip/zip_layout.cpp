#include "install/zip/zip_layout.h"

#include "install/zip/zip_error.h"

#include <algorithm>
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

} // namespace

void CheckEntriesApart(ArchiveReader& archive, const CentralDirectory& directory,
                       const std::function<void()>& afterHeader) {
    std::vector<Extent> extents;
    extents.reserve(directory.entries.size());
    for (const TZipHeader& entry : directory.entries) {
        // The data descriptor after the data is left out: nothing reads it.
        if (const auto data = LocalDataOffset(archive, entry.LocalHeaderOffset)) {
            extents.push_back({entry.LocalHeaderOffset, *data + entry.CompressedSize});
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
}

} // namespace zip
