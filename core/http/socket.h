#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace http {

// The system's TCP sockets, IPv4 only, behind one small portable face. Sockets are non-blocking once
// open; waiting is always explicit and bounded, so the caller can serve its window between waits.
// Failures raise EIdSocketError with the system's error code.

#ifdef _WIN32
using SocketHandle = std::uintptr_t; // SOCKET
#else
using SocketHandle = int;
#endif

// Looks up a host name or dotted address (IPv4 only, no time limit); returns the address in network
// byte order.
std::uint32_t ResolveIPv4(const std::string& host);

// The bytes of an IPv4 (4 bytes) or IPv6 (16 bytes) address written as text, in network order; empty when
// text is neither.
std::optional<std::vector<std::uint8_t>> AddressBytes(const std::string& text);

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

    // Begins connecting to address (network byte order):port; true when the connection is already made.
    bool StartConnect(std::uint32_t address, std::uint16_t port);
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
