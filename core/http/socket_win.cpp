/*
 * Implements the socket class and the lookup with Winsock, which NewSocket and LookUpHost start
 * before their first system call. StartConnect makes a non-blocking socket and begins the connect;
 * while that is pending, WaitConnected waits with select and reads the outcome. Receive and Send
 * try the transfer at once and give -1 when the caller has to wait for readiness first. Error
 * codes come from WSAGetLastError, not errno.
 */
#include "core/http/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>

#include "base/system_call_limits.h"
#include "base/system_error.h"
#include "base/text.h"
#include "core/http/http_errors.h"
#include "core/http/socket_address.h"

namespace http {

namespace {

// Winsock is started once, by the first socket call of the process, and left running until it ends.
void EnsureWinsock() {
    // A local static is initialised once even when threads race here; a failed start is kept too,
    // so later calls raise the same code without trying again.
    static const int started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) throw EIdSocketError(started, "WSAStartup failed");
}

[[noreturn]] void RaiseSocketError(int error) {
    throw EIdSocketError(error, SystemErrorText(error));
}

SOCKET Native(SocketHandle handle) {
    return static_cast<SOCKET>(handle);
}

SOCKET NewSocket(int family) {
    EnsureWinsock();
    const SOCKET s = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) RaiseSocketError(WSAGetLastError());
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        // Read before closesocket, which may overwrite it.
        const int error = WSAGetLastError();
        ::closesocket(s);
        RaiseSocketError(error);
    }
    return s;
}

// select() on one socket; a failed connection shows in the exception set on Windows.
bool Wait(SocketHandle handle, bool forWriting, int milliseconds, bool* failed = nullptr) {
    fd_set wanted;
    fd_set errors;
    FD_ZERO(&wanted);
    FD_ZERO(&errors);
    FD_SET(Native(handle), &wanted);
    FD_SET(Native(handle), &errors);
    // Splits the time into seconds and microseconds: 2500 becomes 2 and 500000. For a negative
    // time the limit is not passed at all, so select waits without end.
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    const int ready = ::select(0, forWriting ? nullptr : &wanted, forWriting ? &wanted : nullptr, &errors,
                               milliseconds < 0 ? nullptr : &limit);
    if (ready == SOCKET_ERROR) RaiseSocketError(WSAGetLastError());
    // select leaves only the sockets that met the condition in each set, so after a timeout this
    // gives false.
    if (failed) *failed = FD_ISSET(Native(handle), &errors) != 0;
    return ready > 0;
}

} // namespace

bool WaitForAny(const std::vector<SocketWait>& sockets, int milliseconds) {
    // select() takes at most FD_SETSIZE (64) sockets, far more than a download opens at once.
    fd_set readable;
    fd_set writable;
    fd_set errors;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&errors);
    for (const SocketWait& wait : sockets) {
        FD_SET(Native(wait.socket), wait.writable ? &writable : &readable);
        // Each socket goes into the error set too, since a failed connect shows there and not as
        // writable; without it the wait would run its full time.
        FD_SET(Native(wait.socket), &errors);
    }
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    const int ready = ::select(0, &readable, &writable, &errors, milliseconds < 0 ? nullptr : &limit);
    if (ready == SOCKET_ERROR) RaiseSocketError(WSAGetLastError());
    return ready > 0;
}

std::vector<IpAddress> LookUpHost(const std::string& host) {
    if (std::optional<IpAddress> literal = AddressFromText(host)) return {*literal};
    EnsureWinsock();
    // Both families, in the order the system's prefix policy gives them.
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const std::wstring name = FromUtf8(host);
    const int status = ::GetAddrInfoW(name.c_str(), nullptr, &hints, &found);
    // GetAddrInfoW returns a Winsock error code directly, so the system's error text fits it.
    if (status != 0) RaiseSocketError(status);
    if (found == nullptr) RaiseSocketError(WSAHOST_NOT_FOUND);
    std::vector<IpAddress> addresses;
    for (const ADDRINFOW* entry = found; entry != nullptr; entry = entry->ai_next)
        if (std::optional<IpAddress> address = FromSystemAddress(entry->ai_addr))
            addresses.push_back(*address);
    ::FreeAddrInfoW(found);
    if (addresses.empty()) RaiseSocketError(WSAHOST_NOT_FOUND);
    return addresses;
}

bool IsConnectionLost(int lastError) {
    return lastError == WSAECONNRESET || lastError == WSAECONNABORTED || lastError == WSAENETRESET;
}

SocketHandle Socket::InvalidHandle() noexcept {
    return static_cast<SocketHandle>(INVALID_SOCKET);
}

bool Socket::IsOpen() const noexcept {
    return handle_ != InvalidHandle();
}

void Socket::Close() noexcept {
    if (IsOpen()) ::closesocket(Native(handle_));
    handle_ = InvalidHandle();
}

void Socket::CloseWithReset() noexcept {
    if (!IsOpen()) return;
    // Lingering on with zero seconds makes closesocket discard unsent data and reset the
    // connection.
    linger option{1, 0};
    ::setsockopt(Native(handle_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option),
                 sizeof option);
    Close();
}

void Socket::ShutdownSend() noexcept {
    if (IsOpen()) ::shutdown(Native(handle_), SD_SEND);
}

bool Socket::StartConnect(const IpAddress& address, std::uint16_t port) {
    // One Socket can try several addresses in turn: the handle of the earlier attempt is closed
    // first.
    Close();
    const SystemAddress target = ToSystemAddress(address, port);
    handle_ = NewSocket(target.Family());
    const BOOL on = TRUE;
    ::setsockopt(Native(handle_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    if (::connect(Native(handle_), target.Get(), target.length) == 0) return true;
    const int error = WSAGetLastError();
    // A non-blocking connect normally ends with WSAEWOULDBLOCK, which only means that it is under
    // way.
    if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS) RaiseSocketError(error);
    return false;
}

bool Socket::WaitConnected(int milliseconds) {
    bool failed = false;
    if (!Wait(handle_, true, milliseconds, &failed)) return false;
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(Native(handle_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        RaiseSocketError(WSAGetLastError());
    if (error != 0) RaiseSocketError(error);
    // The exception set marked the socket but SO_ERROR held no code, so the failure is raised
    // without one rather than taken for a connection.
    if (failed) throw EIdConnectException();
    return true;
}

bool Socket::WaitReadable(int milliseconds) {
    return Wait(handle_, false, milliseconds);
}

bool Socket::WaitWritable(int milliseconds) {
    return Wait(handle_, true, milliseconds);
}

std::ptrdiff_t Socket::Receive(char* buffer, std::size_t size) {
    // recv takes its length as an int, so a larger size is cut to kMaxSystemCallBytes; callers
    // must go on from the count returned.
    const int portion = static_cast<int>(std::min(size, kMaxSystemCallBytes));
    const int received = ::recv(Native(handle_), buffer, portion, 0);
    if (received == 0) {
        // Wine's server takes a reset it meets while it watches the socket, and recv then gives an orderly
        // end, SO_ERROR nothing; only a poll still tells the reset (POLLERR beside POLLHUP). Windows gives
        // the reset from recv itself, and no POLLERR after an orderly end.
        WSAPOLLFD state{Native(handle_), POLLRDNORM, 0};
        // The zero timeout makes this a check, not a wait.
        if (::WSAPoll(&state, 1, 0) == 1 && (state.revents & POLLERR)) RaiseSocketError(WSAECONNRESET);
    }
    if (received != SOCKET_ERROR) return received;
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return -1;
    RaiseSocketError(error);
}

std::ptrdiff_t Socket::Send(const char* data, std::size_t size) {
    // At most one portion goes out per call, and the system may take less, so the caller must send
    // the rest from the returned count on.
    const int portion = static_cast<int>(std::min(size, kMaxSystemCallBytes));
    const int sent = ::send(Native(handle_), data, portion, 0);
    if (sent != SOCKET_ERROR) return sent;
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return -1;
    RaiseSocketError(error);
}

} // namespace http
