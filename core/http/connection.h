#pragma once

#include <cstddef>
#include <string>

#include "core/http/socket.h"

namespace http {

// What a connection waits for before its next step can go on: the socket, or a step of its own work done
// on another thread (BackgroundStep).
enum class Readiness { None, Readable, Writable, Background };

// One connection to a server as the client's request writer and response parser see it: the plain TCP
// socket, or TLS over it. No call waits on its own (the socket is non-blocking); every wait is one
// bounded call, so that the client can serve its window between waits and count them against its time
// limits.
class Connection {
public:
    virtual ~Connection() = default;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Takes the next step of what must happen before requests can go (TLS: the handshake and the check
    // of the server's certificate): None once all is done, else what the step after this one waits for.
    virtual Readiness Open() = 0;
    // Bytes of data taken (>= 0), -1 when nothing can be taken now; after -1 the caller offers the same
    // bytes again once the connection is writable.
    virtual std::ptrdiff_t Write(const char* data, std::size_t size) = 0;
    // Bytes received (> 0), 0 at the orderly end of the stream, -1 when nothing is there yet.
    virtual std::ptrdiff_t Read(char* buffer, std::size_t size) = 0;
    // Waits up to milliseconds (negative: without end) for what a step needs; true when it came. A
    // readable connection may still give -1 from Read when only protocol bytes of its own arrived.
    virtual bool Wait(Readiness what, int milliseconds) = 0;
    // True when an idle connection can take no further request: the server has closed it, or bytes
    // nobody asked for have arrived.
    virtual bool Stale() = 0;
    // Closes the socket at once, without saying goodbye; every later call fails with a socket error.
    virtual void Abort() noexcept = 0;
    // The security protocol agreed once opened ("TLS 1.3"), for the run's log; empty for plain TCP.
    virtual std::string Protocol() const { return {}; }
};

// The socket itself.
class PlainConnection final : public Connection {
public:
    explicit PlainConnection(Socket socket) : socket_(std::move(socket)) {}

    Readiness Open() override { return Readiness::None; }
    std::ptrdiff_t Write(const char* data, std::size_t size) override { return socket_.Send(data, size); }
    std::ptrdiff_t Read(char* buffer, std::size_t size) override { return socket_.Receive(buffer, size); }
    bool Wait(Readiness what, int milliseconds) override;
    bool Stale() override { return socket_.WaitReadable(0); }
    void Abort() noexcept override { socket_.Close(); }

private:
    Socket socket_;
};

} // namespace http
