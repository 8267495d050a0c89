#include "tests/core/http/listen_socket.h"

#include "base/system_error.h"
#include "core/http/http_errors.h"
#include "core/http/socket_address.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace httptest {

namespace {

[[noreturn]] void RaiseSocketError(int error) {
    throw EIdSocketError(error, SystemErrorText(error));
}

} // namespace

ListenSocket::ListenSocket(int backlog, bool ipv6, std::uint16_t port) {
    handle_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (handle_ < 0) RaiseSocketError(errno);
    socket_ = http::Socket(handle_);
    // The loopback of the family asked for; the port is the one asked for, or any when 0.
    http::SystemAddress local =
        http::ToSystemAddress(*http::AddressFromText(ipv6 ? "::1" : "127.0.0.1"), port);
    if (::bind(handle_, local.Get(), local.length) != 0 || ::listen(handle_, backlog) != 0 ||
        ::getsockname(handle_, reinterpret_cast<sockaddr*>(&local.storage), &local.length) != 0)
        RaiseSocketError(errno);
    // Both layouts keep the port at the same place.
    port_ = ntohs(reinterpret_cast<sockaddr_in&>(local.storage).sin_port);
}

http::Socket ListenSocket::Accept(int milliseconds) {
    pollfd entry{handle_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, milliseconds);
    if (ready < 0 && errno != EINTR) RaiseSocketError(errno);
    if (ready <= 0) return {};
    const int fd = ::accept4(handle_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return {};
        RaiseSocketError(errno);
    }
    return http::Socket(fd);
}

} // namespace httptest
