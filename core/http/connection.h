#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/http/socket.h"

namespace http {

// What a connection waits for before its next step can go on: the connection below it (in the end the
// socket), or a step of its own work done on another thread (BackgroundStep).
enum class Readiness { None, Readable, Writable, Background };

// What a wait over several connections (a download in parts) watches for one of them: the sockets below in
// the direction a step waits for (several while a connection races the addresses of its host), unless the
// step can go on at once (bytes already decrypted), or waits for something no socket shows, looked at between
// short waits: the connection's own work on another thread, or the time its next connection attempt is due.
struct WaitTarget {
    std::vector<SocketWait> sockets;
    bool now = false;
    bool background = false;
};

// One layer of the way to a server, as the request writer and the response parser see the top one: TCP,
// then a tunnel through a proxy, then TLS, each over the one below it (tcp_connection.h, proxy_tunnel.h,
// tls_connection.h). No call waits on its own: every wait is one bounded call of Wait, so that the caller
// can serve its window between waits and count them against its time limits (served_connection.h).
class Connection {
public:
    virtual ~Connection() = default;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Takes the next step of what must happen before data can go (TCP: the lookup and the connect; the
    // tunnel: the proxy's CONNECT; TLS: the handshake and the check of the server's certificate): None
    // once all is done, else what the step after this one waits for. A layer is opened once the one below
    // it is open.
    virtual Readiness Open() = 0;
    // Bytes of data taken (>= 0), -1 when nothing can be taken now; after -1 the caller offers the same
    // bytes again once the connection is writable.
    virtual std::ptrdiff_t Write(const char* data, std::size_t size) = 0;
    // Bytes received (> 0), 0 at the end of the stream, -1 when nothing is there yet.
    virtual std::ptrdiff_t Read(char* buffer, std::size_t size) = 0;
    // Waits up to milliseconds (negative: without end) for what a step needs; true when it came. A
    // readable connection may still give -1 from Read when only protocol bytes of its own arrived.
    virtual bool Wait(Readiness what, int milliseconds) = 0;
    // What Wait(what, ...) would wait on, for a wait over several connections.
    virtual WaitTarget Target(Readiness what) = 0;
    // True when an idle connection can take no further request: the server has closed it, or bytes
    // nobody asked for have arrived.
    virtual bool Stale() = 0;
    // Closes the socket at once, without saying goodbye; every later call fails with a socket error.
    virtual void Abort() noexcept = 0;
    // True once the stream has ended without the end its protocol announces (TLS without close_notify), so
    // that what came last may have been cut by anyone on the way; plain TCP has no such announcement.
    virtual bool Truncated() const { return false; }
    // The security protocol agreed once opened ("TLS 1.3"), for the run's log; empty for plain TCP.
    virtual std::string Protocol() const { return {}; }
};

} // namespace http
