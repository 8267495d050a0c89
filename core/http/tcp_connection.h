#pragma once

#include <cstdint>
#include <string>

#include "core/http/connection.h"
#include "core/http/socket.h"

namespace http {

// The bottom of every connection: TCP to host:port. Open looks the name up and connects; after that, reads
// and writes go straight to the socket.
class TcpConnection final : public Connection {
public:
    TcpConnection(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}

    Readiness Open() override;
    std::ptrdiff_t Write(const char* data, std::size_t size) override { return socket_.Send(data, size); }
    std::ptrdiff_t Read(char* buffer, std::size_t size) override { return socket_.Receive(buffer, size); }
    bool Wait(Readiness what, int milliseconds) override;
    WaitTarget Target(Readiness what) override;
    bool Stale() override { return socket_.WaitReadable(0); }
    void Abort() noexcept override { socket_.Close(); }

private:
    std::string host_;
    std::uint16_t port_;
    bool started_ = false;
    bool connecting_ = false;
    Socket socket_;
};

} // namespace http
