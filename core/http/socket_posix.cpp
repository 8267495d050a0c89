#include "core/http/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/system_error.h"
#include "core/http/http_errors.h"

namespace http {

namespace {

[[noreturn]] void RaiseSocketError(int error) {
    throw EIdSocketError(error, SystemErrorText(error));
}

void SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) RaiseSocketError(errno);
}

int NewSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) RaiseSocketError(errno);
    SetNonBlocking(fd);
    return fd;
}

// Poll result: true when ready, false at the end of the time; EINTR counts as not ready yet.
bool Wait(int fd, short events, int milliseconds) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, milliseconds);
    if (ready < 0 && errno != EINTR) RaiseSocketError(errno);
    return ready > 0;
}

} // namespace

bool WaitForAny(const std::vector<SocketWait>& sockets, int milliseconds) {
    std::vector<pollfd> entries;
    entries.reserve(sockets.size());
    for (const SocketWait& wait : sockets)
        entries.push_back({wait.socket, static_cast<short>(wait.writable ? POLLOUT : POLLIN), 0});
    const int ready = ::poll(entries.data(), entries.size(), milliseconds);
    if (ready < 0 && errno != EINTR) RaiseSocketError(errno);
    return ready > 0;
}

std::uint32_t ResolveIPv4(const std::string& host) {
    in_addr literal{};
    if (::inet_pton(AF_INET, host.c_str(), &literal) == 1) return literal.s_addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0 || found == nullptr) throw EIdSocketError(status, ::gai_strerror(status));
    const std::uint32_t address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return address;
}

bool IsConnectionLost(int lastError) {
    return lastError == ECONNRESET || lastError == ECONNABORTED || lastError == EPIPE;
}

SocketHandle Socket::InvalidHandle() noexcept {
    return -1;
}

bool Socket::IsOpen() const noexcept {
    return handle_ >= 0;
}

void Socket::Close() noexcept {
    if (handle_ >= 0) ::close(handle_);
    handle_ = InvalidHandle();
}

void Socket::CloseWithReset() noexcept {
    if (handle_ < 0) return;
    linger option{1, 0};
    ::setsockopt(handle_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    Close();
}

void Socket::ShutdownSend() noexcept {
    if (handle_ >= 0) ::shutdown(handle_, SHUT_WR);
}

bool Socket::StartConnect(std::uint32_t address, std::uint16_t port) {
    Close();
    handle_ = NewSocket();
    // Requests are written in one piece and answered at once; no point in delaying small segments.
    const int on = 1;
    ::setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    if (::connect(handle_, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) return true;
    if (errno != EINPROGRESS && errno != EINTR) RaiseSocketError(errno);
    return false;
}

bool Socket::WaitConnected(int milliseconds) {
    if (!Wait(handle_, POLLOUT, milliseconds)) return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(handle_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) RaiseSocketError(errno);
    if (error != 0) RaiseSocketError(error);
    return true;
}

bool Socket::WaitReadable(int milliseconds) {
    return Wait(handle_, POLLIN, milliseconds);
}

bool Socket::WaitWritable(int milliseconds) {
    return Wait(handle_, POLLOUT, milliseconds);
}

std::ptrdiff_t Socket::Receive(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t received = ::recv(handle_, buffer, size, 0);
        if (received >= 0) return received;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        RaiseSocketError(errno);
    }
}

std::ptrdiff_t Socket::Send(const char* data, std::size_t size) {
    for (;;) {
        const ssize_t sent = ::send(handle_, data, size, MSG_NOSIGNAL);
        if (sent >= 0) return sent;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        RaiseSocketError(errno);
    }
}

} // namespace http
