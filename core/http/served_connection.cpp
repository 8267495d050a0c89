#include "core/http/served_connection.h"

#include <algorithm>
#include <chrono>

#include "core/http/deadline.h"
#include "core/http/http_client.h"
#include "core/http/http_errors.h"
#include "core/http/limits.h"

namespace http {

ServedConnection::ServedConnection(TIdHTTP& client, std::unique_ptr<Connection> connection)
    : client_(client), connection_(std::move(connection)) {}

void ServedConnection::Open() {
    const Deadline deadline(client_.ReadTimeout);
    for (;;) {
        const Readiness next = connection_->Open();
        if (next == Readiness::None) return;
        // The connection's own work (the check of the certificate) waits for nobody but us: it is bounded
        // neither by the server's time limit nor by its progress rule, and the window is served meanwhile.
        if (next == Readiness::Background) {
            if (!connection_->Wait(next, Slice(kBackgroundStep))) ServeWindow();
            continue;
        }
        if (deadline.Expired()) throw EIdReadTimeout();
        if (!Wait(next, deadline.NextWait(Slice()))) ServeWindow();
    }
}

void ServedConnection::Write(const std::string& bytes) {
    const Deadline deadline(client_.ReadTimeout);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const std::ptrdiff_t now = connection_->Write(bytes.data() + sent, bytes.size() - sent);
        if (now >= 0) {
            sent += static_cast<std::size_t>(now);
            continue;
        }
        if (deadline.Expired()) throw EIdReadTimeout();
        // The request is written before its answer is awaited, so no window is served while it goes.
        connection_->Wait(Readiness::Writable, deadline.NextWait(-1));
    }
}

std::size_t ServedConnection::Receive(char* buffer, std::size_t size) {
    const Deadline deadline(client_.ReadTimeout);
    for (;;) {
        const std::ptrdiff_t received = connection_->Read(buffer, size);
        if (received >= 0) {
            client_.progress_.Received(static_cast<std::size_t>(received));
            return static_cast<std::size_t>(received);
        }
        if (deadline.Expired()) throw EIdReadTimeout();
        if (!Wait(Readiness::Readable, deadline.NextWait(Slice()))) ServeWindow();
    }
}

std::ptrdiff_t ServedConnection::ReceiveNow(char* buffer, std::size_t size) {
    const std::ptrdiff_t received = connection_->Read(buffer, size);
    if (received > 0) client_.progress_.Received(static_cast<std::size_t>(received));
    return received;
}

bool ServedConnection::WaitForData(int milliseconds) {
    const Deadline deadline(milliseconds);
    for (;;) {
        if (deadline.Expired()) return false;
        if (Wait(Readiness::Readable, deadline.NextWait(Slice()))) return true;
        ServeWindow();
    }
}

// Every wait for the server counts against the exchange's progress rule.
bool ServedConnection::Wait(Readiness what, int milliseconds) {
    const auto start = std::chrono::steady_clock::now();
    const bool ready = connection_->Wait(what, milliseconds);
    client_.progress_.Waited(std::chrono::steady_clock::now() - start);
    return ready;
}

int ServedConnection::Slice(int longest) const {
    const TIdAntiFreeze* antiFreeze = client_.AntiFreeze;
    return antiFreeze && antiFreeze->Serving() ? std::max(std::min(antiFreeze->IdleTimeOut, longest), 1) : -1;
}

void ServedConnection::ServeWindow() const {
    if (client_.AntiFreeze) client_.AntiFreeze->DoProcess();
}

} // namespace http
