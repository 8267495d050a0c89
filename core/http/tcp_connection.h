#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/http/background_step.h"
#include "core/http/connect_race.h"
#include "core/http/connection.h"
#include "core/http/socket.h"

namespace http {

// The bottom of every connection: TCP to host:port. Open looks the name up for both families on another
// thread (Readiness::Background meanwhile), then races its addresses (ConnectRace) until one connects; after
// that, reads and writes go straight to the socket.
class TcpConnection final : public Connection {
public:
    TcpConnection(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}
    // Races these addresses as if a lookup had given them, in this order.
    TcpConnection(std::vector<IpAddress> addresses, std::uint16_t port);
    ~TcpConnection() override;

    Readiness Open() override;
    std::ptrdiff_t Write(const char* data, std::size_t size) override { return socket_.Send(data, size); }
    std::ptrdiff_t Read(char* buffer, std::size_t size) override { return socket_.Receive(buffer, size); }
    bool Wait(Readiness what, int milliseconds) override;
    WaitTarget Target(Readiness what) override;
    bool Stale() override { return socket_.WaitReadable(0); }
    void Abort() noexcept override;

private:
    enum class State { Idle, LookingUp, Connecting, Open };

    void StartRace(const std::vector<IpAddress>& addresses);
    // Waits up to milliseconds until an attempt under way connects or fails, or the next one falls due.
    bool WaitRace(int milliseconds);

    std::string host_;
    std::uint16_t port_;
    State state_ = State::Idle;
    std::vector<IpAddress> given_; // addresses given instead of a name
    // The lookup's answer, shared with its thread, which may outlive the connection (see the destructor).
    std::shared_ptr<std::vector<IpAddress>> found_;
    BackgroundStep lookup_;
    std::optional<ConnectRace> race_;
    Socket socket_;
};

} // namespace http
