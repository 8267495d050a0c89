#pragma once

#include <functional>
#include <limits>

#include "core/http/anti_freeze.h"
#include "core/http/deadline.h"

namespace http {

// The one way the client waits on the thread that owns the window, whatever it waits for (the server's
// bytes, a connection being made, its own work on another thread): the wait is cut into slices, and after
// each slice in which nothing came the window is served through the anti-freeze. Without an active
// anti-freeze it is one wait for the whole time.
class ServedWait {
public:
    explicit ServedWait(const TIdAntiFreeze* antiFreeze) : antiFreeze_(antiFreeze) {}

    // Waits until ready, which waits at most the milliseconds it is given (negative: without end) and says
    // whether what it waits for came, with slices of at most slice milliseconds; false when the deadline
    // ran out first.
    bool Until(const Deadline& deadline, int slice, const std::function<bool(int milliseconds)>& ready) const;
    // The longest a slice lasts: at most longest and at most the anti-freeze's IdleTimeOut; -1 (one wait
    // for the whole time) when no window is served.
    int Slice(int longest = std::numeric_limits<int>::max()) const;
    // Serves the window through the anti-freeze, if there is one.
    void Serve() const;

private:
    const TIdAntiFreeze* antiFreeze_;
};

} // namespace http
