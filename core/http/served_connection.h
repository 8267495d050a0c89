#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/http/anti_freeze.h"
#include "core/http/byte_source.h"
#include "core/http/connection.h"
#include "core/http/progress_rule.h"
#include "core/http/served_wait.h"

namespace http {

// The time limits of a served connection and the progress every exchange over it must make.
struct ServedLimits {
    int connectTimeout = 0; // milliseconds for the whole of the TCP connection's opening; 0: no limit
    int readTimeout = 0; // milliseconds for each wait for the server, each other layer's opening, each send
    std::chrono::milliseconds progressWindow{}; // see ProgressRule; zero: no such rule
    std::int64_t minimumProgress = 0;
};

// The one way the client talks to a server over one connection: the connection stack, opened layer by
// layer, every wait on it but a send's made through the served wait (served_wait.h), so that the window is
// served after each slice in which nothing came. Every wait is bounded: the TCP connection's opening by the
// connect limit (its name lookup, on another thread, included), each other layer's opening by
// the read limit of its own (the connection's own work on another thread, such as a certificate check,
// within it), each wait for the server's bytes by the read limit (WaitForData by the time it is given), and
// the sending of a request by the read limit. Only the waits for the server's bytes count against the
// exchange's progress rule (a proxy's answer and a TLS handshake included; only an answer's bytes count as
// progress); the TCP connect, the connection's own work and a send do not. The request writer and the
// response parser (as its byte source) both go through it.
class ServedConnection final : public ByteSource {
public:
    using Layer = std::function<std::unique_ptr<Connection>(std::unique_ptr<Connection> below)>;

    // bottom: the TCP connection, not yet open. antiFreeze: not owned, may be null (no window served).
    ServedConnection(std::unique_ptr<Connection> bottom, const ServedLimits& limits,
                     const TIdAntiFreeze* antiFreeze);

    // Takes the top layer's opening steps until it is open. Raises EIdConnectTimeout when the TCP
    // connection is not made within the connect limit, EIdReadTimeout when another layer is not open
    // within the read limit, and what the layer raises.
    void Open();
    // Puts a layer made over the connection on top of it and opens it.
    void Stack(const Layer& layer);
    // A new exchange (a request and its answer) begins: the progress rule starts afresh.
    void BeginExchange();

    // Sends all of bytes, waiting while the connection can take no more (one write in practice). The
    // window is not served: the request goes before its answer is awaited.
    void Write(const std::string& bytes);

    std::size_t Receive(char* buffer, std::size_t size) override;
    std::ptrdiff_t ReceiveNow(char* buffer, std::size_t size) override;
    bool WaitForData(int milliseconds) override;
    bool Truncated() const override { return connection_->Truncated(); }

    bool Stale() { return connection_->Stale(); }
    // The connection itself, for a caller that goes on with it alone (a download in parts); nothing may be
    // done with this one afterwards.
    std::unique_ptr<Connection> Release() noexcept { return std::move(connection_); }
    void Abort() noexcept { connection_->Abort(); }
    std::string Protocol() const { return connection_->Protocol(); }

private:
    // Waits through the served wait until the connection is ready for what, or the deadline runs out.
    bool WaitServed(Readiness what, const Deadline& deadline, int slice, bool counted);

    std::unique_ptr<Connection> connection_;
    ServedLimits limits_;
    ServedWait served_;
    ProgressRule progress_;
    bool stacked_ = false; // a layer stands over the TCP connection
};

} // namespace http
