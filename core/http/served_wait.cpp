/*
 * Alternates bounded waits with serving the window until the wait succeeds or its deadline runs
 * out.
 */
#include "core/http/served_wait.h"

#include <algorithm>

namespace http {

bool ServedWait::Until(const Deadline& deadline, int slice, const std::function<bool(int)>& ready) const {
    for (;;) {
        if (deadline.Expired()) return false;
        if (ready(deadline.NextWait(slice))) return true;
        Serve();
    }
}

int ServedWait::Slice(int longest) const {
    // The floor of 1 keeps an IdleTimeOut of 0 from turning the wait into a busy poll.
    return antiFreeze_ && antiFreeze_->Serving() ? std::max(std::min(antiFreeze_->IdleTimeOut, longest), 1)
                                                 : -1;
}

void ServedWait::Serve() const {
    if (antiFreeze_) antiFreeze_->DoProcess();
}

} // namespace http
