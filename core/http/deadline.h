#pragma once

#include <algorithm>
#include <chrono>

namespace http {

// A time limit in milliseconds counted from the moment it is made; a limit of 0 or less never runs out.
// Waits are cut to what is left of it, so that a wait never outlasts the limit.
class Deadline {
public:
    explicit Deadline(int milliseconds) : limit_(milliseconds), start_(Clock::now()) {}

    bool Expired() const { return limit_ > 0 && Remaining() <= 0; }

    // How long the next wait may last: at most slice (negative: no slice of its own) and at most what
    // is left of the limit; -1 (wait without end) when neither bounds it.
    int NextWait(int slice) const {
        if (limit_ <= 0) return slice < 0 ? -1 : slice;
        const int remaining = std::max(Remaining(), 0);
        return slice < 0 ? remaining : std::min(slice, remaining);
    }

private:
    using Clock = std::chrono::steady_clock;

    int Remaining() const {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_);
        return limit_ - static_cast<int>(std::min<long long>(elapsed.count(), limit_));
    }

    int limit_;
    Clock::time_point start_;
};

} // namespace http
