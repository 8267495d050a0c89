#include "core/http/progress_rule.h"

#include "core/http/http_errors.h"

namespace http {

void ProgressRule::Restart(std::chrono::milliseconds window, std::int64_t minimum) {
    window_ = window;
    minimum_ = minimum;
    waited_ = Duration::zero();
    bytes_ = 0;
}

void ProgressRule::Waited(Duration waited) {
    if (window_ <= Duration::zero()) return;
    waited_ += waited;
    if (waited_ < window_) return;
    if (bytes_ < minimum_) throw EIdTransferTooSlow();
    // The next window starts now, with what this one waited beyond its end.
    waited_ -= window_;
    bytes_ = 0;
}

} // namespace http
