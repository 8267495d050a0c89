#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <zlib.h>

namespace png {

// Streams the zlib data of consecutive IDAT chunks into one buffer, refusing to grow it past `limit`
// bytes so that a small file cannot claim a huge image and make us allocate it before the data is seen.
class Inflater {
public:
    explicit Inflater(std::size_t limit);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Throws EPngError on corrupt data, output beyond the limit, or input after the stream's end.
    void Feed(std::span<const std::uint8_t> input);
    bool Finished() const { return finished_; }
    std::vector<std::uint8_t>& Output() { return output_; }

private:
    z_stream stream_{};
    std::size_t limit_;
    bool finished_ = false;
    std::vector<std::uint8_t> output_;
};

} // namespace png
