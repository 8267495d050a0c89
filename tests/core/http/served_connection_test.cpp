// The served wait under fake connections: every wait of the client serves the window after each slice in
// which nothing came, is bounded by its limit, and counts against the progress rule when it waits for the
// server; sending never serves the window. The TLS layer's certificate check, on another thread, is
// waited for the same way.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/http/http_errors.h"
#include "core/http/served_connection.h"
#include "core/http/tls_layer.h"

using namespace http;

namespace {

using std::chrono::milliseconds;

// A connection whose every wait lasts the time it is given and brings nothing, unless told otherwise.
class FakeConnection final : public Connection {
public:
    struct WaitCall {
        Readiness what;
        int milliseconds;
    };

    std::function<Readiness()> open = [] { return Readiness::None; };
    int writesRefused = 0;   // Write takes nothing this many times first
    bool roomToWrite = true; // a wait for room to write ends at once
    int readyAfter = -1;     // the wait that brings what is awaited (counted from 0); -1: none does
    std::string data;        // what Read gives once a wait has brought it
    std::vector<WaitCall> waits;
    bool aborted = false; // every later call fails, as a closed socket's do

    Readiness Open() override {
        FailIfAborted();
        return open();
    }
    WaitTarget Target(Readiness) override { return {{}, true, false}; }
    std::ptrdiff_t Write(const char*, std::size_t size) override {
        FailIfAborted();
        if (writesRefused > 0) {
            --writesRefused;
            return -1;
        }
        return static_cast<std::ptrdiff_t>(size);
    }
    std::ptrdiff_t Read(char* buffer, std::size_t size) override {
        FailIfAborted();
        if (!arrived_ || data.empty()) return -1;
        const std::size_t count = std::min(size, data.size());
        data.copy(buffer, count);
        data.erase(0, count);
        return static_cast<std::ptrdiff_t>(count);
    }
    bool Wait(Readiness what, int milliseconds) override {
        FailIfAborted();
        waits.push_back({what, milliseconds});
        if (static_cast<int>(waits.size()) - 1 == readyAfter) return arrived_ = true;
        if (what == Readiness::Writable && roomToWrite) return true;
        if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return false;
    }
    bool Stale() override { return false; }
    void Abort() noexcept override { aborted = true; }

private:
    void FailIfAborted() const {
        if (aborted) throw EIdSocketError(kClosedSocket, "Bad file descriptor");
    }
    static constexpr int kClosedSocket = 9; // EBADF: what a call on a socket closed under it gives

    bool arrived_ = false;
};

// A second of waiting for the server must bring a byte; the limits are shorter than any real one.
ServedLimits TestLimits() {
    return {400, 400, milliseconds(100), 1};
}

struct Window {
    TIdAntiFreeze antiFreeze;
    int served = 0;
    explicit Window(int idleTimeOut = 250) {
        antiFreeze.IdleTimeOut = idleTimeOut;
        antiFreeze.ServeWindow = [this] { ++served; };
    }
};

// One kind of wait, the longest slice it may take, and how it ends when nothing ever comes.
struct WaitCase {
    const char* name;
    std::function<void(ServedConnection&, FakeConnection*&)> run; // the fake is the top layer
    Readiness awaited;
    int longestSlice;    // with the anti-freeze's IdleTimeOut at 250 ms
    const char* failure; // the class of what ends it
};

std::unique_ptr<FakeConnection> Fake(FakeConnection*& view, Readiness opening = Readiness::None) {
    auto fake = std::make_unique<FakeConnection>();
    fake->open = [opening] { return opening; };
    view = fake.get();
    return fake;
}

// Opens the bottom at once, then stacks a layer whose opening waits for what.
void StackWaitingFor(ServedConnection& connection, FakeConnection*& top, Readiness what) {
    connection.Open();
    connection.Stack([&](std::unique_ptr<Connection>) { return Fake(top, what); });
}

const WaitCase kWaitCases[] = {
    {"bytes of an answer: counted",
     [](ServedConnection& c, FakeConnection*&) {
         char byte;
         c.Receive(&byte, 1);
     },
     Readiness::Readable, 250, "EIdTransferTooSlow"},
    {"a redirect's body that may come: counted",
     [](ServedConnection& c, FakeConnection*&) {
         if (!c.WaitForData(400)) throw EIdReadTimeout();
     },
     Readiness::Readable, 250, "EIdTransferTooSlow"},
    {"the TCP connect: bounded by the connect limit, not counted",
     [](ServedConnection& c, FakeConnection*& top) {
         top->open = [] { return Readiness::Writable; };
         top->roomToWrite = false;
         c.Open();
     },
     Readiness::Writable, 125, "EIdConnectTimeout"},
    {"a layer's handshake: counted",
     [](ServedConnection& c, FakeConnection*& top) { StackWaitingFor(c, top, Readiness::Readable); },
     Readiness::Readable, 250, "EIdTransferTooSlow"},
    {"the connection's own work: bounded by the read limit, not counted",
     [](ServedConnection& c, FakeConnection*& top) { StackWaitingFor(c, top, Readiness::Background); },
     Readiness::Background, 10, "EIdReadTimeout"},
};

TEST(ServedConnectionTest, EveryWaitServesTheWindowEachSliceAndIsBoundedAndCountedByItsKind) {
    for (const WaitCase& c : kWaitCases) {
        SCOPED_TRACE(c.name);
        Window window;
        FakeConnection* top = nullptr;
        ServedConnection connection(Fake(top), TestLimits(), &window.antiFreeze);
        const auto start = std::chrono::steady_clock::now();
        std::string failure;
        try {
            c.run(connection, top);
        } catch (const EIdException& error) {
            failure = error.ClassName();
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(failure, c.failure);
        // A wait that nothing ends lasts its limit (400 ms); the progress rule ends a counted one sooner.
        if (failure != "EIdTransferTooSlow") {
            EXPECT_GE(elapsed, milliseconds(400));
        }
        EXPECT_LT(elapsed, milliseconds(4000));
        ASSERT_FALSE(top->waits.empty());
        for (const FakeConnection::WaitCall& wait : top->waits) {
            EXPECT_EQ(wait.what, c.awaited);
            EXPECT_GE(wait.milliseconds, 0);
            EXPECT_LE(wait.milliseconds, c.longestSlice);
        }
        // The window is served after every slice that brought nothing, but the one the progress rule ended.
        const int ended = failure == "EIdTransferTooSlow" ? 1 : 0;
        EXPECT_EQ(window.served, static_cast<int>(top->waits.size()) - ended);
    }
}

TEST(ServedConnectionTest, WithoutAServedWindowEachWaitTakesWhatIsLeftOfItsLimit) {
    FakeConnection* top = nullptr;
    ServedConnection connection(Fake(top), {400, 400, milliseconds(0), 0}, nullptr);
    char byte;
    EXPECT_THROW(connection.Receive(&byte, 1), EIdReadTimeout);
    ASSERT_EQ(top->waits.size(), 1u);
    EXPECT_GT(top->waits[0].milliseconds, 300);
}

TEST(ServedConnectionTest, WhatArrivesEndsTheWaitWithoutServingTheWindow) {
    Window window;
    FakeConnection* top = nullptr;
    ServedConnection connection(Fake(top), TestLimits(), &window.antiFreeze);
    top->readyAfter = 0;
    top->data = "abc";
    char buffer[8];
    EXPECT_EQ(connection.Receive(buffer, sizeof buffer), 3u);
    EXPECT_EQ(top->waits.size(), 1u);
    EXPECT_EQ(window.served, 0);
}

TEST(ServedConnectionTest, SendingWaitsForRoomButNeverServesTheWindow) {
    Window window(1);
    FakeConnection* top = nullptr;
    ServedConnection connection(Fake(top), TestLimits(), &window.antiFreeze);
    top->writesRefused = 3;
    connection.Write("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(top->waits.size(), 3u);
    for (const FakeConnection::WaitCall& wait : top->waits)
        EXPECT_EQ(wait.what, Readiness::Writable);
    EXPECT_EQ(window.served, 0);

    top->writesRefused = 1000000; // a connection that never takes the request: the read limit ends it
    top->roomToWrite = false;
    EXPECT_THROW(connection.Write("x"), EIdReadTimeout);
    EXPECT_EQ(window.served, 0);
}

// A TLS layer whose certificate check runs until the window has been served a few times, then passes or
// fails as told. Once the check has passed, the handshake's last step sends to the server, as a client's
// Finished does.
class GatedTls final : public TlsLayer {
public:
    GatedTls(std::unique_ptr<Connection> below, std::shared_future<void> gate, bool passes)
        : TlsLayer(std::move(below)), gate_(std::move(gate)), passes_(passes) {}

protected:
    Readiness Handshake() override {
        if (!std::exchange(checked_, true)) return Readiness::Background;
        static constexpr char kFinished[] = "finished";
        WriteBelow(kFinished, sizeof kFinished - 1);
        return Readiness::None;
    }
    std::function<void()> CertificateCheck() override {
        return [gate = gate_, passes = passes_] {
            gate.wait();
            if (!passes) throw EIdTlsWrongHost();
        };
    }
    std::ptrdiff_t Encrypt(const char*, std::size_t size) override {
        return static_cast<std::ptrdiff_t>(size);
    }
    std::ptrdiff_t Decrypt(char*, std::size_t) override { return -1; }
    bool Holds() override { return false; }

private:
    std::shared_future<void> gate_;
    bool passes_;
    bool checked_ = false;
};

// The check of a server's certificate runs on another thread while the window is served; it takes longer
// than the progress rule's window without the server being blamed, and its failure comes back as itself.
TEST(ServedConnectionTest, TheCertificateCheckRunsWhileTheWindowIsServed) {
    for (const bool passes : {true, false}) {
        SCOPED_TRACE(passes ? "passes" : "fails");
        std::promise<void> open;
        const std::shared_future<void> gate = open.get_future().share();
        Window window;
        window.antiFreeze.ServeWindow = [&] {
            if (++window.served == 20) open.set_value();
        };
        FakeConnection* bottom = nullptr;
        ServedConnection connection(Fake(bottom), {400, 2000, milliseconds(50), 1}, &window.antiFreeze);
        connection.Open();
        const auto stack = [&] {
            connection.Stack([&](std::unique_ptr<Connection> below) {
                return std::make_unique<GatedTls>(std::move(below), gate, passes);
            });
        };
        if (passes) {
            EXPECT_NO_THROW(stack());
        } else {
            EXPECT_THROW(stack(), EIdTlsWrongHost);
        }
        EXPECT_GE(window.served, 20);
        EXPECT_TRUE(bottom->waits.empty()); // nothing waited for the server meanwhile
    }
}

TEST(ServedConnectionTest, ACertificateCheckThatNeverEndsIsBoundedByTheReadLimit) {
    std::promise<void> never;
    Window window;
    FakeConnection* bottom = nullptr;
    ServedConnection connection(Fake(bottom), TestLimits(), &window.antiFreeze);
    connection.Open();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(connection.Stack([&](std::unique_ptr<Connection> below) {
        return std::make_unique<GatedTls>(std::move(below), never.get_future().share(), true);
    }),
                 EIdReadTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(400));
    EXPECT_GE(window.served, 10);
    never.set_value(); // the abandoned check ends on its own
}

// A window handler that drops the connection while the client waits (TIdHTTP::Disconnect, nested in a
// Get): the wait ends at the next slice, with the closed socket's error, instead of lasting its limit. During
// the certificate check it ends once the check has, when the handshake goes on over the closed socket.
struct AbortCase {
    const char* name;
    // Starts a wait on connection that nothing but the abort ends; gate is opened by the abort.
    std::function<void(ServedConnection&, FakeConnection*&, const std::shared_future<void>& gate)> run;
    // The wait goes on, served, until the check's thread has seen the gate open.
    bool untilTheCheckEnds = false;
};

const AbortCase kAbortCases[] = {
    {"bytes of an answer",
     [](ServedConnection& c, FakeConnection*&, const std::shared_future<void>&) {
         char byte;
         c.Receive(&byte, 1);
     }},
    {"the TCP connect",
     [](ServedConnection& c, FakeConnection*& top, const std::shared_future<void>&) {
         top->open = [] { return Readiness::Writable; };
         top->roomToWrite = false;
         c.Open();
     }},
    {"a layer's handshake",
     [](ServedConnection& c, FakeConnection*& top, const std::shared_future<void>&) {
         StackWaitingFor(c, top, Readiness::Readable);
     }},
    {"the certificate check",
     [](ServedConnection& c, FakeConnection*&, const std::shared_future<void>& gate) {
         c.Open();
         c.Stack([&](std::unique_ptr<Connection> below) {
             return std::make_unique<GatedTls>(std::move(below), gate, true);
         });
     },
     true},
};

TEST(ServedConnectionTest, AnAbortFromTheServedWindowEndsTheWaitAtItsNextStep) {
    constexpr int kServedBeforeAbort = 3;
    for (const AbortCase& c : kAbortCases) {
        SCOPED_TRACE(c.name);
        std::promise<void> aborted;
        const std::shared_future<void> gate = aborted.get_future().share();
        Window window;
        FakeConnection* top = nullptr;
        // No progress rule: only the limits, far off, or the abort end the wait.
        ServedConnection connection(Fake(top), {4000, 4000, milliseconds(0), 0}, &window.antiFreeze);
        window.antiFreeze.ServeWindow = [&] {
            if (++window.served != kServedBeforeAbort) return;
            connection.Abort();
            aborted.set_value();
        };
        const auto start = std::chrono::steady_clock::now();
        std::string failure;
        try {
            c.run(connection, top, gate);
        } catch (const EIdException& error) {
            failure = error.ClassName();
        }
        EXPECT_EQ(failure, "EIdSocketError");
        if (c.untilTheCheckEnds) {
            EXPECT_GE(window.served, kServedBeforeAbort);
        } else {
            EXPECT_EQ(window.served, kServedBeforeAbort) << "the window was served after the abort";
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(3000));
    }
}

} // namespace
