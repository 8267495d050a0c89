// The TCP connection on real loopback sockets of both families: an IPv6 address written in the URL, a name
// looked up on another thread, and a host whose addresses of one family never answer (a listener whose accept
// queue is full drops further connection attempts), raced as Happy Eyeballs does.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/http/http_errors.h"
#include "core/http/served_connection.h"
#include "core/http/tcp_connection.h"
#include "tests/core/http/listen_socket.h"

using namespace http;
using httptest::ListenSocket;

namespace {

using std::chrono::milliseconds;

IpAddress Loopback(bool ipv6) {
    return *AddressFromText(ipv6 ? "::1" : "127.0.0.1");
}

// A listener that never answers: its queue of one is filled by connections nobody accepts, after which the
// system drops further attempts, so that they are neither made nor refused.
class SilentListener {
public:
    SilentListener(bool ipv6, std::uint16_t port = 0) : listener_(0, ipv6, port) {
        for (int i = 0; i < 8 && !silent_; ++i) {
            Socket filler;
            silent_ = !filler.StartConnect(Loopback(ipv6), listener_.Port()) && !filler.WaitConnected(200);
            fillers_.push_back(std::move(filler));
        }
    }
    bool Silent() const { return silent_; }
    std::uint16_t Port() const { return listener_.Port(); }

private:
    ListenSocket listener_;
    std::vector<Socket> fillers_;
    bool silent_ = false;
};

ServedLimits Limits(int connectTimeout) {
    ServedLimits limits;
    limits.connectTimeout = connectTimeout;
    limits.readTimeout = 5000;
    return limits;
}

// Opens connection as the client does (no window), and says that bytes go both ways with the peer accepted
// by listener.
void ExpectConnectedTo(std::unique_ptr<TcpConnection> connection, ListenSocket& listener) {
    ServedConnection served(std::move(connection), Limits(10000), nullptr);
    served.Open();
    Socket peer = listener.Accept(2000);
    ASSERT_TRUE(peer.IsOpen()) << "the connection reached the listener";
    served.Write("ping");
    ASSERT_TRUE(peer.WaitReadable(2000));
    char received[8] = {};
    EXPECT_EQ(peer.Receive(received, sizeof received), 4);
    EXPECT_EQ(std::string(received, 4), "ping");
    EXPECT_EQ(peer.Send("pong", 4), 4);
    char answer[4] = {};
    EXPECT_EQ(served.Receive(answer, sizeof answer), 4u);
}

TEST(TcpConnectionTest, ConnectsToAnIpv6AddressWrittenAsText) {
    ListenSocket listener(4, true);
    ExpectConnectedTo(std::make_unique<TcpConnection>("::1", listener.Port()), listener);
}

TEST(TcpConnectionTest, LooksTheNameUp) {
    ListenSocket listener(4);
    ExpectConnectedTo(std::make_unique<TcpConnection>("localhost", listener.Port()), listener);
}

TEST(TcpConnectionTest, AnUnknownNameRaisesTheLookupsError) {
    // RFC 6761 section 6.4: no name under .invalid is ever found, and resolvers answer so without asking.
    ServedConnection served(std::make_unique<TcpConnection>("valdera.invalid", 80), Limits(10000), nullptr);
    EXPECT_THROW(served.Open(), EIdSocketError);
}

// A host of two addresses on one port, one of each family, whose first address in the system's order never
// answers: the second is tried a quarter of a second later and wins.
TEST(TcpConnectionTest, ASilentAddressOfEitherFamilyCostsOneAttemptDelay) {
    for (const bool silentIpv6 : {true, false}) {
        SCOPED_TRACE(silentIpv6 ? "silent IPv6, IPv4 answers" : "silent IPv4, IPv6 answers");
        // The port of the silent listener, free in the other family too (tried a few times).
        std::unique_ptr<SilentListener> silent;
        std::unique_ptr<ListenSocket> answering;
        for (int i = 0; i < 10 && !answering; ++i) {
            silent = std::make_unique<SilentListener>(silentIpv6);
            try {
                answering = std::make_unique<ListenSocket>(4, !silentIpv6, silent->Port());
            } catch (const EIdSocketError&) {
            }
        }
        ASSERT_TRUE(answering);
        if (!silent->Silent()) GTEST_SKIP() << "the system answers every connection attempt";

        const auto start = std::chrono::steady_clock::now();
        ExpectConnectedTo(
            std::make_unique<TcpConnection>(
                std::vector<IpAddress>{Loopback(silentIpv6), Loopback(!silentIpv6)}, silent->Port()),
            *answering);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, kConnectionAttemptDelay);
        EXPECT_LT(took, milliseconds(2000));
    }
}

TEST(TcpConnectionTest, TheConnectLimitCoversTheWholeRace) {
    std::unique_ptr<SilentListener> silent6;
    std::unique_ptr<SilentListener> silent4;
    for (int i = 0; i < 10 && !silent4; ++i) {
        silent6 = std::make_unique<SilentListener>(true);
        try {
            silent4 = std::make_unique<SilentListener>(false, silent6->Port());
        } catch (const EIdSocketError&) {
        }
    }
    ASSERT_TRUE(silent4);
    if (!silent6->Silent() || !silent4->Silent())
        GTEST_SKIP() << "the system answers every connection attempt";
    const std::vector<IpAddress> addresses = {Loopback(true), Loopback(false)};
    ServedConnection served(std::make_unique<TcpConnection>(addresses, silent6->Port()), Limits(600),
                            nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(served.Open(), EIdConnectTimeout);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, milliseconds(600));
    EXPECT_LT(took, milliseconds(1500));
}

} // namespace
