#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string>

#include "core/http/byte_source.h"
#include "core/http/connection.h"

class TIdHTTP;

namespace http {

// The one way the client talks to a server: a connection (plain or TLS) whose every wait is bounded by
// the client's ReadTimeout, cut into slices of at most the anti-freeze's IdleTimeOut with the window
// served after each slice in which nothing came, and counted against the exchange's progress rule. The
// request writer and the response parser (as its byte source) both go through it.
class ServedConnection final : public ByteSource {
public:
    ServedConnection(TIdHTTP& client, std::unique_ptr<Connection> connection);

    // Takes the connection's opening steps (the TLS handshake), each wait for the server bounded by
    // ReadTimeout; the window is served while the certificate is checked.
    void Open();
    // Sends all of bytes, waiting while the system's buffer is full (one write in practice).
    void Write(const std::string& bytes);

    std::size_t Receive(char* buffer, std::size_t size) override;
    std::ptrdiff_t ReceiveNow(char* buffer, std::size_t size) override;
    bool WaitForData(int milliseconds) override;

    bool Stale() { return connection_->Stale(); }
    void Abort() noexcept { connection_->Abort(); }
    std::string Protocol() const { return connection_->Protocol(); }

private:
    bool Wait(Readiness what, int milliseconds);
    // The longest wait before the window is served: the anti-freeze's IdleTimeOut, at most longest; -1
    // (no end) when no window is served.
    int Slice(int longest = std::numeric_limits<int>::max()) const;
    void ServeWindow() const;

    TIdHTTP& client_;
    std::unique_ptr<Connection> connection_;
};

} // namespace http
