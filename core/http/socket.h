#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/http/ip_address.h"

namespace http {

// The system's TCP sockets, IPv4 and IPv6, behind one small portable face. Sockets are non-blocking once
// open; waiting is always explicit and bounded, so the caller can serve its window between waits.
// Failures raise EIdSocketError with the system's error code.

#ifdef _WIN32
using SocketHandle = std::uintptr_t; // SOCKET
#else
using SocketHandle = int;
#endif

// Looks up a host name for both families and gives its addresses in the order the system prefers (RFC 6724),
// never empty; an address written as text is given back as it is. Blocks for as long as the system's
// resolver takes, with no limit of its own: callers on the window's thread run it as a BackgroundStep.
std::vector<IpAddress> LookUpHost(const std::string& host);

// True for the codes of a connection the peer reset or aborted (as opposed to other failures).
bool IsConnectionLost(int lastError);

// One socket of a wait over several (WaitForAny), and the direction it waits for.
struct SocketWait {
    SocketHandle socket;
    bool writable = false; // else readable
};

// Waits up to milliseconds (negative: without end) until any of the sockets is ready in its direction, or
// has failed; true when one is. One system call for all of them.
bool WaitForAny(const std::vector<SocketWait>& sockets, int milliseconds);

class Socket {
public:
    Socket() = default;
    explicit Socket(SocketHandle handle) : handle_(handle) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool IsOpen() const noexcept;
    // The system's handle, for a TLS library that reads and writes the socket itself.
    SocketHandle Handle() const noexcept { return handle_; }
    void Close() noexcept;
    // Closes so that the peer sees a reset rather than an orderly end.
    void CloseWithReset() noexcept;
    void ShutdownSend() noexcept;

    // Begins connecting to address:port with a new socket of its family; true when the connection is already
    // made.
    bool StartConnect(const IpAddress& address, std::uint16_t port);
    // Waits up to milliseconds for the connection begun by StartConnect; true once it is made.
    bool WaitConnected(int milliseconds);

    // Waits up to milliseconds until bytes, the end of the stream or an error can be received.
    bool WaitReadable(int milliseconds);
    bool WaitWritable(int milliseconds);
    // Bytes received (> 0), 0 at the orderly end of the stream, -1 when nothing is there yet.
    std::ptrdiff_t Receive(char* buffer, std::size_t size);
    // Bytes the system took (>= 0), -1 when it can take nothing now.
    std::ptrdiff_t Send(const char* data, std::size_t size);

private:
    SocketHandle handle_ = InvalidHandle();
    static SocketHandle InvalidHandle() noexcept;
};

} // namespace http
