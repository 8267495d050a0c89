/*
 * Reads ranges of an archive through two separate buffers over one source: Fetch returns a view
 * into a large window, while Peek copies out of a small lookahead. Either buffer is refilled from
 * the requested offset onward when it does not hold the whole range, so reads moving forward share
 * a refill, and one starting before the buffer costs another.
 */
#include "install/zip/zip_source.h"

#include "install/zip/zip_error.h"

#include <algorithm>
#include <cstring>

namespace zip {

namespace {

// Whether [offset, offset + count) lies inside the bytes held from `start` on, `length` of them.
bool Holds(std::uint64_t start, std::size_t length, std::uint64_t offset, std::size_t count) {
    // Subtracting rather than adding keeps a huge offset from wrapping, and each subtraction
    // relies on the test before it. With start 100 and length 50, offset 140 allows a count of 10
    // (50 - 40) but not 11.
    return offset >= start && offset - start <= length && count <= length - (offset - start);
}

} // namespace

void MemoryZipSource::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
    if (offset > bytes_.size() || count > bytes_.size() - offset) throw EZipError(kStreamRead);
    if (count != 0) std::memcpy(buffer, bytes_.data() + offset, count);
}

std::span<const std::uint8_t> ArchiveReader::Fetch(std::uint64_t offset, std::size_t count) {
    if (!Contains(offset, count) || count > kWindowSize) throw EZipError(kStreamRead);
    if (!Holds(windowStart_, windowLength_, offset, count)) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, size_ - offset));
        windowLength_ = 0; // stays empty if the read fails
        if (windowCapacity_ == 0) {
            // Sized by the archive rather than by this read: a first fetch near the end is short,
            // but a later one at a lower offset may fill the whole window.
            windowCapacity_ = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, size_));
            window_ = std::make_unique_for_overwrite<std::uint8_t[]>(windowCapacity_);
        }
        source_.ReadAt(offset, window_.get(), length);
        windowStart_ = offset;
        windowLength_ = length;
    }
    return {window_.get() + (offset - windowStart_), count};
}

void ArchiveReader::Peek(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (!Contains(offset, out.size())) throw EZipError(kStreamRead);
    if (out.size() > kLookaheadSize) {
        source_.ReadAt(offset, out.data(), out.size());
        return;
    }
    if (!Holds(lookaheadStart_, lookaheadLength_, offset, out.size())) {
        if (!lookahead_) {
            lookahead_ = std::make_unique_for_overwrite<std::uint8_t[]>(
                static_cast<std::size_t>(std::min<std::uint64_t>(kLookaheadSize, size_)));
        }
        lookaheadLength_ = 0; // stays empty if the read fails
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kLookaheadSize, size_ - offset));
        source_.ReadAt(offset, lookahead_.get(), length);
        lookaheadStart_ = offset;
        lookaheadLength_ = length;
    }
    if (!out.empty()) std::memcpy(out.data(), lookahead_.get() + (offset - lookaheadStart_), out.size());
}

} // namespace zip
