#include "tests/core/http/listen_socket.h"

#include "base/system_error.h"
#include "core/http/http_errors.h"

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
    sockaddr_storage local{};
    socklen_t length;
    if (ipv6) {
        auto& local6 = reinterpret_cast<sockaddr_in6&>(local);
        local6.sin6_family = AF_INET6;
        local6.sin6_port = htons(port);
        local6.sin6_addr.s6_addr[15] = 1; // ::1
        length = sizeof local6;
    } else {
        auto& local4 = reinterpret_cast<sockaddr_in&>(local);
        local4.sin_family = AF_INET;
        local4.sin_port = htons(port);
        local4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof local4;
    }
    if (::bind(handle_, reinterpret_cast<sockaddr*>(&local), length) != 0 ||
        ::listen(handle_, backlog) != 0 ||
        ::getsockname(handle_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        RaiseSocketError(errno);
    // Both layouts keep the port at the same place.
    port_ = ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port);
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
