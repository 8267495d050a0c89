// A listening socket for the tests' own servers. The program only ever connects, so its socket module
// has no listener; this one hands out the program's own socket type, so that a test's server speaks
// through the same code as the client it tests.
#pragma once

#include "core/http/socket.h"

#include <cstdint>

namespace httptest {

// A listener on 127.0.0.1 (or ::1) at port, or at a port the system chooses. Failures raise EIdSocketError.
class ListenSocket {
public:
    explicit ListenSocket(int backlog, bool ipv6 = false, std::uint16_t port = 0);
    std::uint16_t Port() const noexcept { return port_; }
    // The next connection (non-blocking, as the client's sockets are), or a closed socket when none came
    // within milliseconds.
    http::Socket Accept(int milliseconds);

private:
    http::SocketHandle handle_;
    http::Socket socket_; // owns handle_
    std::uint16_t port_ = 0;
};

} // namespace httptest
