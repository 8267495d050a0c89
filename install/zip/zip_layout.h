#pragma once

#include "install/zip/zip_directory.h"
#include "install/zip/zip_source.h"

#include <functional>

namespace zip {

// Refuses, before anything is written, an archive in which an entry's local header and data share
// bytes with another entry's or with the central directory: a deflate stream named by many entries
// would otherwise be extracted once for each. Entries without a readable local header are left to
// fail when their turn comes. Throws kOverlappingEntries. `afterHeader`, when set, runs after each local
// header is read: one read each, which adds up to a noticeable time for thousands of entries.
void CheckEntriesApart(ArchiveReader& archive, const CentralDirectory& directory,
                       const std::function<void()>& afterHeader = {});

} // namespace zip
