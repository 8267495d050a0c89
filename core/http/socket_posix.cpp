/*
 * Implements the socket class and the lookup with POSIX calls. A connection starts in
 * StartConnect, which makes a fresh non-blocking descriptor and begins the connect; while that is
 * pending, WaitConnected polls for its outcome. After that Receive and Send each try the transfer
 * at once, and -1 sends the caller to WaitReadable or WaitWritable before it tries again. Closing,
 * shutting down and setting socket options ignore the system's result, so they do not raise.
 */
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
#include "core/http/socket_address.h"

namespace http {

namespace {

[[noreturn]] void RaiseSocketError(int error) {
    throw EIdSocketError(error, SystemErrorText(error));
}

void SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    // The flags are read first and O_NONBLOCK added, because F_SETFL replaces the whole set.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) RaiseSocketError(errno);
}

int NewSocket(int family) {
    // SOCK_CLOEXEC marks the socket as it is made, so a program started from another thread at
    // that moment does not inherit it.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) RaiseSocketError(errno);
    // No Socket owns the descriptor yet, so a failure here has to close it before going on.
    try {
        SetNonBlocking(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

// Poll result: true when ready, false at the end of the time; EINTR counts as not ready yet.
bool Wait(int fd, short events, int milliseconds) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, milliseconds);
    if (ready < 0 && errno != EINTR) RaiseSocketError(errno);
    // poll reports POLLERR and POLLHUP unasked, so a failed socket counts as ready and the next
    // call on it gives the error.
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

std::vector<IpAddress> LookUpHost(const std::string& host) {
    if (std::optional<IpAddress> literal = AddressFromText(host)) return {*literal};
    // Both families, in the resolver's order. No AI_ADDRCONFIG: it drops the IPv6 answers of a machine whose
    // only IPv6 address is loopback, while an address of a family the machine cannot reach fails at once and
    // the connection goes on with the next.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // The status is one of getaddrinfo's own codes, not an errno, so its text comes from
    // gai_strerror.
    if (status != 0 || found == nullptr) throw EIdSocketError(status, ::gai_strerror(status));
    std::vector<IpAddress> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next)
        if (std::optional<IpAddress> address = FromSystemAddress(entry->ai_addr))
            addresses.push_back(*address);
    ::freeaddrinfo(found);
    // The answers may all be of other families, which FromSystemAddress skips; raising here keeps
    // an empty list from the caller.
    if (addresses.empty()) throw EIdSocketError(EAI_NONAME, ::gai_strerror(EAI_NONAME));
    return addresses;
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
    // Lingering switched on with zero seconds makes close drop unsent data and send a reset.
    linger option{1, 0};
    ::setsockopt(handle_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    Close();
}

void Socket::ShutdownSend() noexcept {
    if (handle_ >= 0) ::shutdown(handle_, SHUT_WR);
}

bool Socket::StartConnect(const IpAddress& address, std::uint16_t port) {
    Close();
    const SystemAddress target = ToSystemAddress(address, port);
    handle_ = NewSocket(target.Family());
    // Requests are written in one piece and answered at once; no point in delaying small segments.
    const int on = 1;
    ::setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(handle_, target.Get(), target.length) == 0) return true;
    // Both codes mean the connection goes on in the background; WaitConnected learns its outcome.
    if (errno != EINPROGRESS && errno != EINTR) RaiseSocketError(errno);
    return false;
}

bool Socket::WaitConnected(int milliseconds) {
    if (!Wait(handle_, POLLOUT, milliseconds)) return false;
    int error = 0;
    socklen_t length = sizeof error;
    // A refused connection ends the poll as well, so only SO_ERROR tells success from failure.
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
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE, which by
        // default ends the process.
        const ssize_t sent = ::send(handle_, data, size, MSG_NOSIGNAL);
        if (sent >= 0) return sent;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        RaiseSocketError(errno);
    }
}

} // namespace http
