#pragma once

#include "install/zip/zip_target_folder.h"

#include <cstdint>
#include <optional>

namespace zip {

// Told of every folder and file the extraction is about to create or replace, before it is, so that a
// record of them can be kept that never misses one, even when the extraction stops half-way.
class CreationLog {
public:
    virtual ~CreationLog() = default;
    // On the reading thread, in entry order, when the place is queued for creation: the folders leading to
    // it and, for a file (`fileSize` set), the file. Returns a mark for StoreThrough.
    virtual std::uint64_t Add(const Place& place, std::optional<std::uint64_t> fileSize) = 0;
    // On the writing thread, right before the place added with `mark` is created: whatever was added up to
    // then must be stored by the time this returns. A failure raises, and the place is not created.
    virtual void StoreThrough(std::uint64_t mark) = 0;
};

} // namespace zip
