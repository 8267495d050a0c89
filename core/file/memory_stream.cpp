/*
 * Keeps a stream's bytes in one string, with the writing position as an index into it. Write grows
 * the string when needed, while WriteAt fills only bytes that already exist.
 */
#include "core/file/stream.h"

#include <algorithm>
#include <cstring>

void TMemoryStream::Write(const char* data, std::size_t count) {
    if (count == 0) return;
    // Writing 4 bytes at position 8 of 10 overwrites two and grows the string to 12.
    if (position_ + count > data_.size()) data_.resize(position_ + count);
    std::memcpy(data_.data() + position_, data, count);
    position_ += count;
}

void TMemoryStream::WriteAt(std::int64_t offset, const char* data, std::size_t count) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) + count > data_.size())
        throw EStreamError("A write at an offset past the end of the memory stream.");
    if (count != 0) std::memcpy(data_.data() + offset, data, count);
}

void TMemoryStream::SetSize(std::int64_t size) {
    data_.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    position_ = std::min(position_, data_.size());
}

std::string TMemoryStream::TakeData() noexcept {
    position_ = 0;
    return std::move(data_);
}
