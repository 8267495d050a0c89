#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace http {

// Where the response parser gets its bytes: a connection in the client, a buffer in tests and fuzzing.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Waits for at least one byte and returns how many were stored (at most size); 0 at the orderly end
    // of the stream. Raises the client's errors (read time-out, socket errors).
    virtual std::size_t Receive(char* buffer, std::size_t size) = 0;
    // Takes what has already arrived, without waiting: the bytes stored (at most size), 0 at the orderly
    // end of the stream, -1 when nothing is there yet. Raises what Receive raises, but no read time-out.
    virtual std::ptrdiff_t ReceiveNow(char* buffer, std::size_t size) = 0;
    // Waits at most milliseconds for bytes or the end; true when Receive would not wait. Never raises a
    // read time-out (the client's rule against a transfer without progress may still end the wait).
    virtual bool WaitForData(int milliseconds) = 0;
    // After the end: it came without the end the protocol announces (Connection::Truncated).
    virtual bool Truncated() const { return false; }
};

// Plays a buffer back in portions of at most maxPortion bytes, then reports the end.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view data, std::size_t maxPortion = static_cast<std::size_t>(-1))
        : data_(data), maxPortion_(maxPortion == 0 ? 1 : maxPortion) {}

    std::size_t Receive(char* buffer, std::size_t size) override {
        const std::size_t count = std::min({size, maxPortion_, data_.size()});
        if (count) std::memcpy(buffer, data_.data(), count);
        data_.remove_prefix(count);
        return count;
    }
    // Every portion counts as already there.
    std::ptrdiff_t ReceiveNow(char* buffer, std::size_t size) override {
        return static_cast<std::ptrdiff_t>(Receive(buffer, size));
    }
    bool WaitForData(int) override { return true; }

private:
    std::string_view data_;
    std::size_t maxPortion_;
};

} // namespace http
