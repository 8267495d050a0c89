#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "core/http/socket.h"

namespace http {

// RFC 8305 section 5: the next attempt starts this long after the one before it, unless that one has already
// failed. Long enough for a working address on a near server to answer first, short enough that a silent
// one (a broken IPv6 route) costs the player a quarter of a second.
constexpr std::chrono::milliseconds kConnectionAttemptDelay{250};

// One connection being made to one address, as a race sees it.
class ConnectAttempt {
public:
    virtual ~ConnectAttempt() = default;
    // True once the connection is made; raises the attempt's failure. Never waits.
    virtual bool Connected() = 0;
    // The socket being connected, for one wait over every attempt under way.
    virtual SocketHandle Handle() const = 0;
};

// Connecting to a host of several addresses, both families, as Happy Eyeballs version 2 does (RFC 8305): the
// addresses in the system's order with the families alternating, starting with the family of the first; the
// next attempt starts kConnectionAttemptDelay after the one before it, or at once when that one has failed;
// the first attempt to connect wins and the others are closed. The race itself never waits and reads no
// clock: its caller waits (WaitForAny over Running, until NextStart) and says what time it is, so that the
// timing can be tested with a clock of the test's own. The time limit of the whole is the caller's.
class ConnectRace {
public:
    using Clock = std::chrono::steady_clock;
    // Begins an attempt to an address; raises when it cannot even begin (no socket of that family).
    using Starter = std::function<std::unique_ptr<ConnectAttempt>(const IpAddress&)>;

    ConnectRace(const std::vector<IpAddress>& addresses, Starter start);

    // Takes every step due at now: looks at the attempts under way, and begins the next one when it is due.
    // The winner once an attempt has connected (the others are closed then), else null. Raises the last
    // failure once every address has failed.
    std::unique_ptr<ConnectAttempt> Step(Clock::time_point now);
    // The sockets of the attempts under way.
    std::vector<SocketHandle> Running() const;
    // When the next attempt is due; Clock::time_point::max() once none is left to begin.
    Clock::time_point NextStart() const;

    // The order the attempts are made in: the families alternate, each in the order it was given.
    static std::vector<IpAddress> Interleaved(const std::vector<IpAddress>& addresses);

private:
    std::vector<IpAddress> order_;
    std::size_t next_ = 0; // the next address of order_ to begin
    Starter start_;
    std::vector<std::unique_ptr<ConnectAttempt>> running_; // the newest last
    Clock::time_point lastStart_{};
    bool newestFailed_ = true; // no attempt yet counts as a failed one: the first begins at once
    std::exception_ptr lastFailure_;
};

} // namespace http
