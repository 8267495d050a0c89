#include "ui/png/png_inflater.h"

#include "ui/png/png_decoder.h"

#include <algorithm>
#include <array>
#include <string>

namespace png {
namespace {

constexpr std::size_t kInflateChunk = 64 * 1024;
// Room reserved up front so a window picture's data lands without regrowing; larger images grow as their
// data arrives, never merely because their header claims a size.
constexpr std::size_t kInitialReserve = 4 * 1024 * 1024;

std::string ZlibMessage(const z_stream& stream, int rc) {
    if (stream.msg != nullptr) return stream.msg;
    return "zlib error " + std::to_string(rc);
}

} // namespace

Inflater::Inflater(std::size_t limit) : limit_(limit) {
    const int rc = inflateInit(&stream_);
    if (rc != Z_OK) throw EPngError("PNG: cannot start decompression: " + ZlibMessage(stream_, rc));
    output_.reserve(std::min(limit_, kInitialReserve));
}

Inflater::~Inflater() {
    inflateEnd(&stream_);
}

void Inflater::Feed(std::span<const std::uint8_t> input) {
    if (input.empty()) return;
    if (finished_) throw EPngError("PNG: image data too long: IDAT data follows the end of the zlib stream");
    // Chunk lengths are at most 2^31 - 1, so the size fits zlib's uInt.
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = static_cast<uInt>(input.size());
    std::array<std::uint8_t, kInflateChunk> buffer;
    for (;;) {
        stream_.next_out = buffer.data();
        stream_.avail_out = static_cast<uInt>(buffer.size());
        const int rc = inflate(&stream_, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw EPngError("PNG: corrupt image data: " + ZlibMessage(stream_, rc));
        const std::size_t produced = buffer.size() - stream_.avail_out;
        if (produced > limit_ - output_.size())
            throw EPngError("PNG: image data too long: more than the " + std::to_string(limit_) +
                            " bytes the header announces");
        output_.insert(output_.end(), buffer.begin(), buffer.begin() + produced);
        if (rc == Z_STREAM_END) {
            finished_ = true;
            if (stream_.avail_in > 0)
                throw EPngError("PNG: image data too long: IDAT data follows the end of the zlib stream");
            return;
        }
        // A full buffer may leave output pending inside zlib even when all input is consumed.
        if (stream_.avail_in == 0 && stream_.avail_out > 0) return;
        if (rc == Z_BUF_ERROR && produced == 0)
            throw EPngError("PNG: corrupt image data: decompression made no progress");
    }
}

} // namespace png
