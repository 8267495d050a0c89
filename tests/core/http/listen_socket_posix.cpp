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

ListenSocket::ListenSocket(int backlog) {
    handle_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (handle_ < 0) RaiseSocketError(errno);
    socket_ = http::Socket(handle_);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (::bind(handle_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(handle_, backlog) != 0 ||
        ::getsockname(handle_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        RaiseSocketError(errno);
    port_ = ntohs(local.sin_port);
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
