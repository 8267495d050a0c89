/*
 * Turns a connection whose reads and writes may return without moving bytes into one that waits,
 * within the limits given. Receiving and opening wait in slices through served_, while progress_
 * is fed the bytes received and the time spent waiting for them. Open comes first, then Stack for
 * each layer put on top; BeginExchange restarts the progress count.
 */
#include "core/http/served_connection.h"

#include <chrono>

#include "base/wait_serving.h"
#include "core/http/http_errors.h"
#include "core/http/limits.h"

namespace http {

ServedConnection::ServedConnection(std::unique_ptr<Connection> bottom, const ServedLimits& limits,
                                   const TIdAntiFreeze* antiFreeze)
    : connection_(std::move(bottom)), limits_(limits), served_(antiFreeze) {
    BeginExchange();
}

void ServedConnection::Open() {
    const bool connecting = !stacked_;
    // One deadline spans all the steps of the opening, so a step gets only the time the earlier
    // ones left.
    const Deadline deadline(connecting ? limits_.connectTimeout : limits_.readTimeout);
    for (;;) {
        const Readiness next = connection_->Open();
        if (next == Readiness::None) return;
        // The connection's own work waits for nobody but us: short slices keep the window answering as
        // it does while bytes flow, and no server is judged by it.
        const bool own = next == Readiness::Background;
        const int slice = own          ? served_.Slice(static_cast<int>(kWaitSlice.count()))
                          : connecting ? served_.Slice(kConnectStep)
                                       : served_.Slice();
        // Neither connecting nor the connection's own work counts as waiting in the progress rule.
        if (!WaitServed(next, deadline, slice, !own && !connecting)) {
            if (connecting) throw EIdConnectTimeout();
            throw EIdReadTimeout();
        }
    }
}

void ServedConnection::Stack(const Layer& layer) {
    connection_ = layer(std::move(connection_));
    // Set before Open, so that the new layer's opening runs under the read limit and fails with
    // EIdReadTimeout.
    stacked_ = true;
    Open();
}

void ServedConnection::BeginExchange() {
    progress_.Restart(limits_.progressWindow, limits_.minimumProgress);
}

void ServedConnection::Write(const std::string& bytes) {
    const Deadline deadline(limits_.readTimeout);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A write may take only part: after 300 of 1000 bytes the next starts at 300. A negative
        // result means none were taken.
        const std::ptrdiff_t now = connection_->Write(bytes.data() + sent, bytes.size() - sent);
        if (now >= 0) {
            sent += static_cast<std::size_t>(now);
            continue;
        }
        if (deadline.Expired()) throw EIdReadTimeout();
        connection_->Wait(Readiness::Writable, deadline.NextWait(-1));
    }
}

std::size_t ServedConnection::Receive(char* buffer, std::size_t size) {
    const Deadline deadline(limits_.readTimeout);
    for (;;) {
        // Reading comes before waiting, so bytes already there cost no wait. A result of 0 is
        // returned too; only a negative one waits.
        const std::ptrdiff_t received = connection_->Read(buffer, size);
        if (received >= 0) {
            progress_.Received(static_cast<std::size_t>(received));
            return static_cast<std::size_t>(received);
        }
        if (!WaitServed(Readiness::Readable, deadline, served_.Slice(), true)) throw EIdReadTimeout();
    }
}

// Never waits: a negative result goes back to the caller, and only bytes received are counted.
std::ptrdiff_t ServedConnection::ReceiveNow(char* buffer, std::size_t size) {
    const std::ptrdiff_t received = connection_->Read(buffer, size);
    if (received > 0) progress_.Received(static_cast<std::size_t>(received));
    return received;
}

bool ServedConnection::WaitForData(int milliseconds) {
    return WaitServed(Readiness::Readable, Deadline(milliseconds), served_.Slice(), true);
}

bool ServedConnection::WaitServed(Readiness what, const Deadline& deadline, int slice, bool counted) {
    return served_.Until(deadline, slice, [&](int milliseconds) {
        // Only the wait itself is timed, so what Until does between slices is not counted against
        // the server.
        const auto start = std::chrono::steady_clock::now();
        const bool ready = connection_->Wait(what, milliseconds);
        if (counted) progress_.Waited(std::chrono::steady_clock::now() - start);
        return ready;
    });
}

} // namespace http
