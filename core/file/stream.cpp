/*
 * Refuses positioned writes for streams that do not override WriteAt.
 */
#include "core/file/stream.h"

#include <stdexcept>

void TStream::WriteAt(std::int64_t, const char*, std::size_t) {
    throw std::logic_error("this stream takes no writes at offsets");
}
