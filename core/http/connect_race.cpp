/*
 * Races connection attempts to a host's addresses in a loop the caller drives. Step first polls
 * the attempts under way, then starts the next address if one is due, and repeats until nothing
 * more can happen at that moment. The flag for a failed newest attempt and the time of the last
 * start decide when an address is due, and NextStart reads the same two, so the caller's wait ends
 * when Step has work.
 */
#include "core/http/connect_race.h"

#include <utility>

#include "core/http/http_errors.h"

namespace http {

ConnectRace::ConnectRace(const std::vector<IpAddress>& addresses, Starter start)
    : order_(Interleaved(addresses)), start_(std::move(start)) {}

std::vector<IpAddress> ConnectRace::Interleaved(const std::vector<IpAddress>& addresses) {
    if (addresses.empty()) return {};
    const bool firstFamily = addresses.front().ipv6;
    std::vector<IpAddress> first;
    std::vector<IpAddress> other;
    for (const IpAddress& address : addresses)
        (address.ipv6 == firstFamily ? first : other).push_back(address);
    std::vector<IpAddress> order;
    order.reserve(addresses.size());
    // With 6a, 6b, 6c, 4a the result is 6a, 4a, 6b, 6c: the longer family's rest follows once the
    // shorter one runs out.
    for (std::size_t i = 0; i < first.size() || i < other.size(); ++i) {
        if (i < first.size()) order.push_back(first[i]);
        if (i < other.size()) order.push_back(other[i]);
    }
    return order;
}

std::unique_ptr<ConnectAttempt> ConnectRace::Step(Clock::time_point now) {
    for (;;) {
        for (std::size_t i = 0; i < running_.size();) {
            try {
                if (running_[i]->Connected()) {
                    std::unique_ptr<ConnectAttempt> winner = std::move(running_[i]);
                    running_.clear(); // the others are closed
                    // Nothing is left to begin after a win, so NextStart gives max() and a further
                    // Step would raise instead of connecting.
                    next_ = order_.size();
                    return winner;
                }
                // Only a pending attempt advances i; after an erase the next one has moved into
                // the same place.
                ++i;
            } catch (...) {
                lastFailure_ = std::current_exception();
                // Only the newest attempt's failure brings the next start forward; an older one
                // failing leaves the delay as it is.
                if (i + 1 == running_.size()) newestFailed_ = true;
                running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if (next_ < order_.size() && (newestFailed_ || now >= lastStart_ + kConnectionAttemptDelay)) {
            const IpAddress& address = order_[next_++];
            lastStart_ = now;
            newestFailed_ = false;
            try {
                running_.push_back(start_(address));
            } catch (...) {
                // An attempt that cannot begin counts as failed, so the loop goes on to the next
                // address within the same call.
                lastFailure_ = std::current_exception();
                newestFailed_ = true;
            }
            continue; // the new attempt may have connected at once
        }
        if (running_.empty() && next_ == order_.size()) {
            if (lastFailure_) std::rethrow_exception(lastFailure_);
            throw EIdConnectException(); // no address at all
        }
        return nullptr;
    }
}

std::vector<SocketHandle> ConnectRace::Running() const {
    std::vector<SocketHandle> sockets;
    sockets.reserve(running_.size());
    for (const auto& attempt : running_)
        sockets.push_back(attempt->Handle());
    return sockets;
}

ConnectRace::Clock::time_point ConnectRace::NextStart() const {
    if (next_ >= order_.size()) return Clock::time_point::max();
    return newestFailed_ ? lastStart_ : lastStart_ + kConnectionAttemptDelay;
}

} // namespace http
