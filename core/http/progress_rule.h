#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace http {

// Ends an exchange that makes no real progress: in every window of time spent waiting for the server,
// at least a minimum of bytes must arrive (kProgressWindow, kMinimumProgress). Only waiting counts, so
// that time spent serving the window (a drag of it, say) never counts against the server.
class ProgressRule {
public:
    using Duration = std::chrono::steady_clock::duration;

    // A new exchange begins, judged by window and minimum (a window of zero or less: no rule).
    void Restart(std::chrono::milliseconds window, std::int64_t minimum);
    void Received(std::size_t count) noexcept { bytes_ += static_cast<std::int64_t>(count); }
    // Adds time spent waiting; raises EIdTransferTooSlow when a whole window of waiting has brought
    // fewer bytes than the minimum.
    void Waited(Duration waited);

private:
    Duration window_{};
    std::int64_t minimum_ = 0;
    Duration waited_{};
    std::int64_t bytes_ = 0;
};

} // namespace http
