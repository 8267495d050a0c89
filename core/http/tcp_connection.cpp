#include "core/http/tcp_connection.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace http {

namespace {

// An attempt of the race: a socket of the address's family, connecting without waiting.
class SocketAttempt final : public ConnectAttempt {
public:
    SocketAttempt(const IpAddress& address, std::uint16_t port)
        : connected_(socket_.StartConnect(address, port)) {}

    bool Connected() override { return connected_ = connected_ || socket_.WaitConnected(0); }
    SocketHandle Handle() const override { return socket_.Handle(); }
    Socket Take() { return std::move(socket_); }

private:
    Socket socket_;
    bool connected_;
};

} // namespace

TcpConnection::TcpConnection(std::vector<IpAddress> addresses, std::uint16_t port)
    : port_(port), given_(std::move(addresses)) {}

// The system's resolver cannot be cut short: a lookup still running when the connection goes (its time limit
// ran out, or the player closed the window) is left to end on its own thread, which owns the name and the
// answer's shared holder, so that neither the connection nor the program's end waits for it.
TcpConnection::~TcpConnection() {
    lookup_.Abandon();
}

Readiness TcpConnection::Open() {
    switch (state_) {
    case State::Idle:
        if (!given_.empty()) {
            StartRace(given_);
        } else if (std::optional<IpAddress> literal = AddressFromText(host_)) {
            StartRace({*literal});
        } else {
            found_ = std::make_shared<std::vector<IpAddress>>();
            lookup_.Start([host = host_, found = found_] { *found = LookUpHost(host); });
            state_ = State::LookingUp;
        }
        return Open();
    case State::LookingUp:
        if (!lookup_.Wait(0)) return Readiness::Background;
        lookup_.Finish();
        StartRace(*found_);
        return Open();
    case State::Connecting:
        if (std::unique_ptr<ConnectAttempt> winner = race_->Step(ConnectRace::Clock::now())) {
            // Every attempt of this race is a SocketAttempt (StartRace).
            socket_ = static_cast<SocketAttempt&>(*winner).Take();
            race_.reset();
            state_ = State::Open;
            return Readiness::None;
        }
        return Readiness::Writable;
    case State::Open:
        break;
    }
    return Readiness::None;
}

void TcpConnection::StartRace(const std::vector<IpAddress>& addresses) {
    const std::uint16_t port = port_;
    race_.emplace(addresses, [port](const IpAddress& address) -> std::unique_ptr<ConnectAttempt> {
        return std::make_unique<SocketAttempt>(address, port);
    });
    state_ = State::Connecting;
}

bool TcpConnection::WaitRace(int milliseconds) {
    const auto next = race_->NextStart();
    int wait = milliseconds;
    bool due = false; // the next attempt falls due within the wait
    if (next != ConnectRace::Clock::time_point::max()) {
        const auto untilNext =
            std::chrono::ceil<std::chrono::milliseconds>(next - ConnectRace::Clock::now()).count();
        const int bounded =
            static_cast<int>(std::clamp<long long>(untilNext, 0, kConnectionAttemptDelay.count()));
        if (milliseconds < 0 || bounded <= milliseconds) {
            wait = bounded;
            due = true;
        }
    }
    std::vector<SocketWait> sockets;
    for (const SocketHandle handle : race_->Running())
        sockets.push_back({handle, true});
    if (sockets.empty()) return true; // every attempt has ended: the next step begins another or fails
    return WaitForAny(sockets, wait) || due;
}

bool TcpConnection::Wait(Readiness what, int milliseconds) {
    switch (state_) {
    case State::Idle:
        return true;
    case State::LookingUp:
        return lookup_.Wait(milliseconds);
    case State::Connecting:
        return WaitRace(milliseconds);
    case State::Open:
        break;
    }
    switch (what) {
    case Readiness::Readable:
        return socket_.WaitReadable(milliseconds);
    case Readiness::Writable:
        return socket_.WaitWritable(milliseconds);
    case Readiness::None:
    case Readiness::Background:
        break;
    }
    return true;
}

WaitTarget TcpConnection::Target(Readiness what) {
    switch (state_) {
    case State::Idle:
        return {{}, true, false};
    case State::LookingUp:
        return {{}, lookup_.Wait(0), true};
    case State::Connecting: {
        WaitTarget target;
        for (const SocketHandle handle : race_->Running())
            target.sockets.push_back({handle, true});
        // The next attempt's time is looked at between short waits, as no socket shows it.
        const auto next = race_->NextStart();
        target.now = next <= ConnectRace::Clock::now();
        target.background = next != ConnectRace::Clock::time_point::max();
        return target;
    }
    case State::Open:
        break;
    }
    if (what == Readiness::None || what == Readiness::Background) return {{}, true, false};
    return {{{socket_.Handle(), what == Readiness::Writable}}, false, false};
}

void TcpConnection::Abort() noexcept {
    lookup_.Abandon();
    race_.reset();
    socket_.Close();
    state_ = State::Open; // with no socket: every later call fails
}

} // namespace http
