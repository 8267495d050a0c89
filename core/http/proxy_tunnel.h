#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/http/connection.h"
#include "core/http/proxy_authentication.h"
#include "core/http/proxy_credentials.h"

namespace http {

// A tunnel through an HTTP proxy to a server (RFC 9110 section 9.3.6), over the open connection to the
// proxy: Open sends "CONNECT host:port" with its Host header alone and reads the proxy's answer; after a
// 2xx the bytes go to the server and back untouched (TLS to the server, with its name checked, goes over
// it). A 407 is answered with credentials when the proxy asks for Negotiate or NTLM and the logged-on
// user's own serve (on the same connection, as those schemes need: proxy_authentication.h); otherwise it
// raises EIdProxyAuthenticationRequired. Any other answer raises EIdHTTPProtocolException with its status.
class ProxyTunnel final : public Connection {
public:
    // authority: "host:port" of the server, an IPv6 address in brackets. credentials: may be null.
    ProxyTunnel(std::unique_ptr<Connection> below, std::string authority,
                std::unique_ptr<ProxyCredentials> credentials);

    Readiness Open() override;
    std::ptrdiff_t Write(const char* data, std::size_t size) override { return below_->Write(data, size); }
    std::ptrdiff_t Read(char* buffer, std::size_t size) override;
    bool Wait(Readiness what, int milliseconds) override;
    WaitTarget Target(Readiness what) override;
    bool Stale() override { return !ahead_.empty() || below_->Stale(); }
    void Abort() noexcept override { below_->Abort(); }
    bool Truncated() const override { return below_->Truncated(); }

private:
    enum class State { Send, Answer, DropBody, Open };

    void Ask(const std::string& authorization);
    // What the proxy's whole answer head says; the bytes after it stay in ahead_.
    void Judge(std::size_t headEnd);

    std::unique_ptr<Connection> below_;
    std::string authority_;
    ProxyAuthentication authentication_;
    State state_ = State::Send;
    std::string request_;
    std::size_t sent_ = 0;
    std::string ahead_;       // received and not yet handed on: the answer's head, then what follows it
    std::int64_t toDrop_ = 0; // bytes of a 407's body still to come before the next question
};

} // namespace http
