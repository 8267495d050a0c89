#include "tests/core/http/listen_socket.h"

#include "base/system_error.h"
#include "core/http/http_errors.h"
#include "core/http/socket_address.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

namespace httptest {

namespace {

[[noreturn]] void RaiseSocketError(int error) {
    throw EIdSocketError(error, SystemErrorText(error));
}

SOCKET Native(http::SocketHandle handle) {
    return static_cast<SOCKET>(handle);
}

// Winsock is started once, by the first listener of the process, and left running until it ends; the
// client starts it the same way.
void EnsureWinsock() {
    static const int started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) throw EIdSocketError(started, "WSAStartup failed");
}

} // namespace

ListenSocket::ListenSocket(int backlog, bool ipv6, std::uint16_t port) {
    EnsureWinsock();
    const SOCKET s = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) RaiseSocketError(WSAGetLastError());
    handle_ = static_cast<http::SocketHandle>(s);
    socket_ = http::Socket(handle_);
    // Accepted sockets inherit non-blocking mode from the listener.
    u_long nonBlocking = 1;
    // The loopback of the family asked for; the port is the one asked for, or any when 0.
    http::SystemAddress local =
        http::ToSystemAddress(*http::AddressFromText(ipv6 ? "::1" : "127.0.0.1"), port);
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0 || ::bind(s, local.Get(), local.length) != 0 ||
        ::listen(s, backlog) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&local.storage), &local.length) != 0)
        RaiseSocketError(WSAGetLastError());
    // Both layouts keep the port at the same place.
    port_ = ntohs(reinterpret_cast<sockaddr_in&>(local.storage).sin_port);
}

http::Socket ListenSocket::Accept(int milliseconds) {
    fd_set wanted;
    FD_ZERO(&wanted);
    FD_SET(Native(handle_), &wanted);
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    const int ready = ::select(0, &wanted, nullptr, nullptr, milliseconds < 0 ? nullptr : &limit);
    if (ready == SOCKET_ERROR) RaiseSocketError(WSAGetLastError());
    if (ready == 0) return {};
    const SOCKET s = ::accept(Native(handle_), nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK || error == WSAECONNRESET) return {};
        RaiseSocketError(error);
    }
    return http::Socket(static_cast<http::SocketHandle>(s));
}

} // namespace httptest
