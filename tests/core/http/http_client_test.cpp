/*
 * Runs the HTTP client against scripted servers on the local machine and checks the exception
 * class, the bytes delivered, the work events and the requests that arrived. A script lists the
 * steps of one connection, and a server takes one script for each connection it expects, in order.
 * Recorder hangs itself into the client's callbacks and turns a transfer into a short text that
 * can be compared whole. Two tables feed parameterized tests of ordinary and of endless answers;
 * the single tests after them cover connection reuse, redirects, size limits, block sizes, time
 * limits and handlers that throw or call back into the client.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>

#include "build_config.h"
#include "core/file/file_stream.h"
#include "core/http/http_client.h"
#include "core/http/http_errors.h"
#include "tests/core/http/heap_meter.h"
#include "tests/core/http/test_server.h"
#include "tests/support/temporary_folder.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#endif

using namespace http;
using namespace httptest;

namespace {

// These two strings are compared byte for byte with the requests that arrive and with the
// program's settings, so a change to either setting has to be made here too.
const std::string kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
const std::string kUserAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0";

// The program's settings with limits short enough for tests.
HttpSettings TestSettings() {
    HttpSettings settings = ProgramHttpSettings();
    settings.ConnectTimeout = 2000;
    settings.ReadTimeout = 2000;
    return settings;
}

// Records the work events as "b<max>", "w<count>", "e" and counts the window being served.
struct Recorder {
    std::vector<std::string> events;
    int served = 0;
    // The client keeps a pointer to this member and the handlers capture this, so a Recorder has
    // to stay in place and alive for as long as its client runs requests.
    TIdAntiFreeze antiFreeze;

    // An idle time of 60000 ms is far beyond the 2000 ms limits of TestSettings, so tests that
    // pass it see no serving from idle waits, only from blocks that were moved.
    explicit Recorder(TIdHTTP& http, int idleTimeOut = 250) {
        antiFreeze.IdleTimeOut = idleTimeOut;
        antiFreeze.ServeWindow = [this] { ++served; };
        http.AntiFreeze = &antiFreeze;
        // Work in a mode other than wmRead is written with capital letters, so it would show up as
        // a mismatch in the compared text instead of passing for a read.
        http.OnWorkBegin = [this](TIdHTTP&, TWorkMode mode, std::int64_t max) {
            events.push_back((mode == wmRead ? "b" : "B") + std::to_string(max));
        };
        http.OnWork = [this](TIdHTTP&, TWorkMode mode, std::int64_t count) {
            events.push_back((mode == wmRead ? "w" : "W") + std::to_string(count));
        };
        http.OnWorkEnd = [this](TIdHTTP&, TWorkMode mode) { events.push_back(mode == wmRead ? "e" : "E"); };
    }
    // Joins the events with single spaces, as in "b15 w15 e"; a transfer that never reached a body
    // gives "".
    std::string Joined() const {
        std::string text;
        for (const std::string& event : events)
            text += (text.empty() ? "" : " ") + event;
        return text;
    }
};

ConnectionScript Respond(const std::string& answer) {
    // Serves a single request. A test that sends a second one on the same connection needs a
    // longer script, and one that opens a new connection needs another script.
    return {AwaitRequest(), Send(answer)};
}

// The body a GET writes into a stream (the check's Get keeps none).
std::string BodyOf(TIdHTTP& http, const std::string& url) {
    TMemoryStream body;
    http.Get(url, body);
    return body.TakeData();
}

// What one Get left behind. The body is taken from the destination after a failure too, so a cut
// transfer shows both its error and the bytes that had arrived.
struct Outcome {
    std::string error; // class name, "" on success
    std::string body;
    std::string events;
    std::vector<std::string> requests;
};

// tls: every connection speaks TLS from its start, and the client trusts the test root.
Outcome Fetch(std::vector<ConnectionScript> scripts, const HttpSettings& settings = TestSettings(),
              bool tls = false) {
    // The TLS step has to stand before AwaitRequest, because the handshake comes before the first
    // request byte. It is inserted before the scripts are moved into the server.
    if (tls)
        for (ConnectionScript& script : scripts)
            script.insert(script.begin(), StartTls());
    ScriptedServer server(std::move(scripts));
    TIdHTTP http(settings);
    if (tls) http.RootCertFile = TestRoot();
    Recorder recorder(http, 60000);
    TMemoryStream destination;
    Outcome outcome;
    try {
        http.Get(tls ? server.SecureUrl("/Cliente.zip") : server.Url("/Cliente.zip"), destination);
    } catch (const EIdException& error) {
        // Only the client's own exception family becomes a class name; anything else leaves Fetch
        // and fails the test.
        outcome.error = error.ClassName();
    }
    http.Disconnect();
    outcome.body = destination.Data();
    outcome.events = recorder.Joined();
    outcome.requests = server.Requests();
    return outcome;
}

// One row of the answer table. There is one script per connection, an empty error means that Get
// returned normally, and events are in the notation of Recorder, where "" says that no body was
// begun.
struct AnswerCase {
    const char* name;
    std::vector<ConnectionScript> scripts;
    const char* error;
    std::string body;
    const char* events;
};

// 3 + 16382 makes 16385 bytes against a limit of 16384; the row for a line at the limit drops one
// character with substr(1).
const std::string kLongValue(16382, 'v'); // "X: " + value is one byte over the line limit

// The number after b is the announced length, or 0 when the answer gives none; the numbers after w
// are running totals. In chunked bodies they include the framing: for "5\r\nhello\r\n0\r\n\r\n"
// the size line gives w3, the data w8, its line end w10, the last size line w13 and the final
// empty line w15. Only the data reaches the destination. A line is counted before it is judged, so
// the bad size "zz\r\n" still gives w4.
const AnswerCase kAnswerCases[] = {
    {"200 with a length",
     {Respond(AnswerWithLength("HTTP/1.1 200 OK", "<html>ok</html>"))},
     "",
     "<html>ok</html>",
     "b15 w15 e"},
    {"204 has no body", {Respond(Answer("HTTP/1.1 204 No Content", {}))}, "", "", ""},
    {"length 0 has no body", {Respond(AnswerWithLength("HTTP/1.1 200 OK", ""))}, "", "", ""},
    {"404 reads its body, writes nothing",
     {Respond(AnswerWithLength("HTTP/1.1 404 Not Found", "not here"))},
     "EIdHTTPProtocolException",
     "",
     "b8 w8 e"},
    {"503",
     {Respond(AnswerWithLength("HTTP/1.1 503 Service Unavailable", "busy"))},
     "EIdHTTPProtocolException",
     "",
     "b4 w4 e"},
    {"304 fails without body events",
     {Respond(Answer("HTTP/1.1 304 Not Modified", {}))},
     "EIdHTTPProtocolException",
     "",
     ""},
    {"401 is not answered with credentials",
     {Respond(
         AnswerWithLength("HTTP/1.1 401 Unauthorized", "who?", {"WWW-Authenticate: Basic realm=\"x\""}))},
     "EIdHTTPProtocolException",
     "",
     "b4 w4 e"},
    {"302 without Location",
     {Respond(AnswerWithLength("HTTP/1.1 302 Found", "x"))},
     "EIdHTTPProtocolException",
     "",
     "b1 w1 e"},
    {"status line without a code",
     {Respond(AnswerWithLength("HTTP/1.1 OK", "x"))},
     "EIdHTTPProtocolException",
     "",
     "b1 w1 e"},
    {"301 to a path: the redirect body's events come first",
     {{AwaitRequest(), Send(AnswerWithLength("HTTP/1.1 301 Moved", "moved", {"Location: /new/Cliente.zip"})),
       AwaitRequest(), Send(AnswerWithLength("HTTP/1.1 200 OK", "data"))}},
     "",
     "data",
     "b5 w5 e b4 w4 e"},
    {"301 whose chunked body brings trailers",
     {{AwaitRequest(),
       Send(Answer("HTTP/1.1 301 Moved", {"Location: /new/Cliente.zip", "Transfer-Encoding: chunked"},
                   "1\r\nm\r\n0\r\nT1: 1\r\nT2: 2\r\nT3: 3\r\nT4: 4\r\nT5: 5\r\n\r\n")),
       AwaitRequest(), Send(AnswerWithLength("HTTP/1.1 200 OK", "data"))}},
     "",
     "data",
     "b0 w3 w4 w6 w9 w16 w23 w30 w37 w44 w46 e b4 w4 e"},
    {"100 is skipped",
     {Respond("HTTP/1.1 100 Continue\r\n\r\n" + AnswerWithLength("HTTP/1.1 200 OK", "x"))},
     "",
     "x",
     "b1 w1 e"},
    {"chunked: size lines and line ends are counted",
     {Respond(Answer("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}, "5\r\nhello\r\n0\r\n\r\n"))},
     "",
     "hello",
     "b0 w3 w8 w10 w13 w15 e"},
    {"chunked with extension and trailer",
     {Respond(Answer("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"},
                     "3;x=1\r\nabc\r\n2\r\nde\r\n0\r\nT: 1\r\n\r\n"))},
     "",
     "abcde",
     "b0 w7 w10 w12 w15 w17 w19 w22 w28 w30 e"},
    {"until close",
     {{AwaitRequest(), Send(Answer("HTTP/1.1 200 OK", {}, "abc")), CloseConnection()}},
     "",
     "abc",
     "b0 w3 e"},
    // RFC 9112 section 6.3: only the orderly end ends a body without length; a reset may cut it anywhere.
    {"until reset",
     {{AwaitRequest(), Send(Answer("HTTP/1.1 200 OK", {}, "abc")), Pause(100), ResetConnection()}},
     "EIdSocketError",
     "abc",
     "b0 w3 e"},
    {"multipart up to the closing boundary",
     {Respond(Answer("HTTP/1.1 200 OK", {"Content-Type: multipart/mixed; boundary=XY"},
                     "--XY\r\n\r\npart\r\n--XY--\r\n"))},
     "",
     "--XY\r\n\r\npart\r\n--XY--\r\n",
     "b0 w22 e"},
    {"length cut short by a close",
     {{AwaitRequest(), Send(Answer("HTTP/1.1 200 OK", {"Content-Length: 10"}, "abcd")), CloseConnection()}},
     "EIdBodyIncomplete",
     "abcd",
     "b10 w4 e"},
    {"length cut short by a reset",
     {{AwaitRequest(), Send(Answer("HTTP/1.1 200 OK", {"Content-Length: 10"}, "abcd")), Pause(100),
       ResetConnection()}},
     "EIdBodyIncomplete",
     "abcd",
     "b10 w4 e"},
    {"chunked cut short by a close",
     {{AwaitRequest(), Send(Answer("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}, "5\r\nhel")),
       CloseConnection()}},
     "EIdConnClosedGracefully",
     "hel",
     "b0 w3 w6 e"},
    {"chunked cut short by a reset",
     {{AwaitRequest(), Send(Answer("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}, "5\r\nhel")),
       Pause(100), ResetConnection()}},
     "EIdConnClosedGracefully",
     "hel",
     "b0 w3 w6 e"},
    {"bad chunk size",
     {Respond(Answer("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}, "zz\r\n"))},
     "EIdInvalidResponse",
     "",
     "b0 w4 e"},
    {"closed before the status line",
     {{AwaitRequest(), CloseConnection()}},
     "EIdConnClosedGracefully",
     "",
     ""},
    {"header line over the limit",
     {Respond(AnswerWithLength("HTTP/1.1 200 OK", "x", {"X: " + kLongValue}))},
     "EIdReadLnMaxLineLengthExceeded",
     "",
     ""},
    {"header line at the limit",
     {Respond(AnswerWithLength("HTTP/1.1 200 OK", "x", {"X: " + kLongValue.substr(1)}))},
     "",
     "x",
     "b1 w1 e"},
    {"negative length is refused before the body",
     {Respond(Answer("HTTP/1.1 200 OK", {"Content-Length: -5"}, "abcde"))},
     "EIdInvalidContentLength",
     "",
     ""},
    {"two different lengths are refused before the body",
     {Respond(Answer("HTTP/1.1 200 OK", {"Content-Length: 5", "Content-Length: 3"}, "abcde"))},
     "EIdInvalidContentLength",
     "",
     ""},
    {"a long multipart boundary is refused before the body",
     {Respond(Answer("HTTP/1.1 200 OK",
                     {"Content-Type: multipart/mixed; boundary=" + std::string(10000, 'b')},
                     std::string(70000, 'x')))},
     "EIdBoundaryTooLong",
     "",
     ""},
    {"redirect to https is followed, where nothing listens",
     {Respond(AnswerWithLength("HTTP/1.1 302 Found", "", {"Location: https://127.0.0.1:1/x"}))},
     "EIdSocketError",
     "",
     ""},
};

// Each answer over plain HTTP and, natively, over TLS: the parser behind the connection is the same, and so
// is every outcome. (The Windows test programs have no TLS server; under Wine, TLS runs against a Python
// server in tests/tools/fetch_tls_e2e.py and tests/e2e/https_e2e.py.)
#ifdef _WIN32
const bool kOverTls[] = {false};
#else
const bool kOverTls[] = {false, true};
#endif

// The parameter is a pair of a table row and the TLS flag; Combine below pairs each row with each
// value in kOverTls.
class AnswerTest : public testing::TestWithParam<std::tuple<AnswerCase, bool>> {};

TEST_P(AnswerTest, OutcomeBodyAndEvents) {
    const auto& [c, tls] = GetParam();
    const Outcome outcome = Fetch(c.scripts, TestSettings(), tls);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.body, c.body);
    EXPECT_EQ(outcome.events, c.events);
}

// GoogleTest wants unique names made of letters, digits and underscores. Other characters become
// underscores, and the TLS run gets a suffix to keep it apart from its plain twin: "204 has no
// body" becomes 204_has_no_body and 204_has_no_body_over_TLS. Two rows whose names differ only in
// punctuation would collide.
INSTANTIATE_TEST_SUITE_P(HttpClient, AnswerTest,
                         testing::Combine(testing::ValuesIn(kAnswerCases), testing::ValuesIn(kOverTls)),
                         [](const auto& info) {
                             std::string name;
                             // The cast to unsigned char is needed because isalnum is undefined
                             // for negative values, which a plain char can hold.
                             for (const char* p = std::get<0>(info.param).name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return std::get<1>(info.param) ? name + "_over_TLS" : name;
                         });

// Answers that never end, or end only after far more than any server needs: the client refuses them or
// reads them through while holding little memory.
struct EndlessCase {
    const char* name;
    // A single connection is enough, since none of these answers redirects.
    ConnectionScript script;
    const char* error;      // class name, "" on success
    const char* lastEvents; // the last two work events
};

// The memory allowance of a test in this group, small beside the 32 MiB bodies it reads.
constexpr std::int64_t kMiB = 1 << 20;
// Sent 512 times, this makes 64 * 1024 * 512 = 33554432 bytes, the total expected in the last work
// event of the long bodies.
const std::string kBlock(64 * 1024, 'z');
// One line has 10 + 100 + 2 = 112 bytes, well within the line limit, so only a limit on the whole
// header or trailer section can stop the repetition.
const std::string kFiller = "X-Filler: " + std::string(100, 'f') + "\r\n";

// The rows grow different things: the body, the number of header lines, the number of very short
// fields, one folded field, the trailers and the interim answers. Each needs a limit of its own,
// or reading that keeps nothing. The trailer row expects only the final "e", which shows that the
// body's end event comes even when the failure happens after the last data byte.
const EndlessCase kEndlessCases[] = {
    {"check body until close",
     {AwaitRequest(), Send("HTTP/1.1 200 OK\r\n\r\n"), SendRepeated(kBlock, 512), CloseConnection()},
     "",
     "w33554432 e"},
    {"check body of announced length",
     {AwaitRequest(), Send("HTTP/1.1 200 OK\r\nContent-Length: 33554432\r\n\r\n"), SendRepeated(kBlock, 512)},
     "",
     "w33554432 e"},
    {"error body until close",
     {AwaitRequest(), Send("HTTP/1.1 404 Not Found\r\n\r\n"), SendRepeated(kBlock, 512), CloseConnection()},
     "EIdHTTPProtocolException",
     "w33554432 e"},
    {"endless header lines",
     {AwaitRequest(), Send("HTTP/1.1 200 OK\r\n"), SendRepeated(kFiller, 1000000)},
     "EIdHeaderTooLarge",
     ""},
    {"endless short header fields",
     {AwaitRequest(), Send("HTTP/1.1 200 OK\r\n"), SendRepeated("a:\r\n", 10000000)},
     "EIdHeaderTooLarge",
     ""},
    {"folded lines growing one header",
     {AwaitRequest(), Send("HTTP/1.1 200 OK\r\nX: a\r\n"),
      SendRepeated(" " + std::string(1000, 'b') + "\r\n", 100000)},
     "EIdReadLnMaxLineLengthExceeded",
     ""},
    {"endless trailers after a whole body",
     {AwaitRequest(), Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n"),
      SendRepeated(kFiller, 1000000)},
     "EIdHeaderTooLarge",
     "e"},
    {"endless interim answers",
     {AwaitRequest(), SendRepeated("HTTP/1.1 100 Continue\r\n\r\n", 10000000)},
     "EIdTooManyInterimAnswers",
     ""},
};

class EndlessTest : public testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessTest, RefusedOrReadThroughInLittleMemory) {
    const EndlessCase& c = GetParam();
    ScriptedServer server({c.script});
    // Server, client and recorder are built before the measurement starts, so the memory they take
    // at construction belongs to the baseline.
    TIdHTTP http(TestSettings());
    Recorder recorder(http, 60000);
    recorder.events.reserve(4096); // the recording itself is not what is measured
    std::string error;
    std::size_t errorBody = 0;
    // The order matters: the peak is first set to the current total and the baseline is read next,
    // so the difference below is what was added during Get. The counters cover the whole test
    // program, not just the client.
    ResetHeapPeak();
    const std::size_t before = HeapInUse();
    try {
        http.Get(server.Url("/"));
    } catch (const EIdHTTPProtocolException& e) {
        // This class is caught ahead of its base EIdException because only here is the kept part
        // of the error body at hand.
        error = e.ClassName();
        errorBody = e.ErrorMessage().size();
    } catch (const EIdException& e) {
        error = e.ClassName();
    }
    EXPECT_LT(HeapPeak() - before, static_cast<std::size_t>(kMiB)) << "bytes held at the peak";
    EXPECT_EQ(error, c.error);
    const std::string events = recorder.Joined();
    // Compares only the tail, as the counts in between depend on how the bytes arrive. For
    // "w33554432 e" these are the last 11 characters. The min keeps the subtraction from wrapping
    // around when fewer were recorded. With an empty lastEvents both sides are empty, so such a
    // row says nothing about events.
    EXPECT_EQ(events.substr(events.size() - std::min(events.size(), std::strlen(c.lastEvents))),
              c.lastEvents);
    if (error == "EIdHTTPProtocolException") {
        // The event total shows that all 33554432 bytes were read, while the exception holds just
        // the first 65536 of them.
        EXPECT_EQ(errorBody, 65536u); // the start of the body is kept for the exception
    }
}

INSTANTIATE_TEST_SUITE_P(HttpClient, EndlessTest, testing::ValuesIn(kEndlessCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST(HttpClientTest, RequestBytesOfTheCheckAndThePackageWithTheCheckCookie) {
    // Two scripts, because the Disconnect between the requests ends the first connection. The
    // cookie belongs to the client object and therefore outlives it.
    ScriptedServer server({
        Respond(AnswerWithLength("HTTP/1.1 200 OK", "<html></html>", {"Set-Cookie: sid=abc; Path=/"})),
        Respond(AnswerWithLength("HTTP/1.1 200 OK", "zip")),
    });
    TIdHTTP http(TestSettings());
    Recorder recorder(http);
    http.Get(server.Url("/"));
    EXPECT_EQ(recorder.Joined(), "b13 w13 e"); // the check's body is read, and dropped
    http.Disconnect();
    TMemoryStream file;
    http.Get(server.Url("/Cliente.zip"), file);
    http.Disconnect();

    // The port is part of the Host line because the server does not listen on the default one.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
    const std::string common = "Cache-control: no-cache\r\n" + host + "Accept: " + kAccept +
                               "\r\nUser-Agent: " + kUserAgent + "\r\n";
    // Whole requests are compared, so the order of the header lines is fixed here as well. The
    // first request carries no Cookie line; the second returns just the name and value, without
    // the Path attribute.
    const std::vector<std::string> expected = {
        "GET / HTTP/1.1\r\n" + common + "\r\n",
        "GET /Cliente.zip HTTP/1.1\r\n" + common + "Cookie: sid=abc\r\n\r\n",
    };
    EXPECT_EQ(server.Requests(), expected);
    EXPECT_EQ(server.Connections(), 2); // Disconnect makes the package request open a new connection
    EXPECT_EQ(file.Data(), "zip");
}

TEST(HttpClientTest, RedirectToAnotherPortOpensANewConnection) {
    // The target has to be started first, since its port goes into the Location that the other
    // server sends.
    ScriptedServer target({Respond(AnswerWithLength("HTTP/1.1 200 OK", "there"))});
    ScriptedServer first(
        {Respond(AnswerWithLength("HTTP/1.1 302 Found", "", {"Location: " + target.Url("/Cliente.zip")}))});
    TIdHTTP http(TestSettings());
    TMemoryStream file;
    http.Get(first.Url("/Cliente.zip"), file);
    EXPECT_EQ(file.Data(), "there");
    // Stops the test here if no request arrived, since the next line reads element 0.
    ASSERT_EQ(target.Requests().size(), 1u);
    EXPECT_NE(target.Requests()[0].find("Host: 127.0.0.1:" + std::to_string(target.Port()) + "\r\n"),
              std::string::npos);
}

// A kept connection carries only requests for its own host and port: the same port under another name
// gets a connection of its own.
TEST(HttpClientTest, KeptConnectionServesOnlyItsOwnHostAndPort) {
    // The first script answers two requests on one connection and the second script answers one.
    // If the client reconnected for /b, or reused the connection for /c, the answers and the
    // connection counts would no longer match.
    ScriptedServer server({{AwaitRequest(), Send(AnswerWithLength("HTTP/1.1 200 OK", "a")), AwaitRequest(),
                            Send(AnswerWithLength("HTTP/1.1 200 OK", "b"))},
                           Respond(AnswerWithLength("HTTP/1.1 200 OK", "c"))});
    TIdHTTP http(TestSettings());
    const std::string port = std::to_string(server.Port());
    EXPECT_EQ(BodyOf(http, "http://127.0.0.1:" + port + "/a"), "a");
    EXPECT_EQ(BodyOf(http, "http://127.0.0.1:" + port + "/b"), "b");
    EXPECT_EQ(server.Connections(), 1);
    // Both names lead to the same listening port, so the host text alone decides that the kept
    // connection may not be used.
    EXPECT_EQ(BodyOf(http, "http://localhost:" + port + "/c"), "c");
    EXPECT_EQ(server.Connections(), 2);
    ASSERT_EQ(server.Requests().size(), 3u);
    EXPECT_NE(server.Requests()[2].find("\r\nHost: localhost:" + port + "\r\n"), std::string::npos);
}

// Headers a request adds go after the fixed ones, in every request of a redirect chain; the answer that
// ended the Get stays readable.
TEST(HttpClientTest, AddedHeadersGoWithEveryRequestAndTheLastAnswerStays) {
    // The Location is a bare path, so the redirected request stays on the same connection and one
    // script can serve both.
    ScriptedServer server(
        {{AwaitRequest(),
          Send(AnswerWithLength("HTTP/1.1 302 Found", "", {"Location: /moved.zip", "ETag: \"a\""})),
          AwaitRequest(),
          Send(AnswerWithLength("HTTP/1.1 206 Partial Content", "rest",
                                {"ETag: \"b\"", "Content-Range: bytes 6-9/10"}))}});
    TIdHTTP http(TestSettings());
    // Before the first Get there is no answer, which shows as code -1.
    EXPECT_EQ(http.Response().code, -1);
    TMemoryStream file;
    // The 6 bytes already written match the requested start "bytes=6-". Get writes on from the
    // current position, so the result is "start-rest" and the earlier bytes remain.
    file.Write("start-", 6);
    http.Get(server.Url("/Cliente.zip"), file, {{"Range", "bytes=6-"}, {"If-Range", "\"a\""}});
    EXPECT_EQ(file.Data(), "start-rest");
    EXPECT_EQ(http.Response().code, 206);
    ASSERT_NE(http.Response().Find("ETag"), nullptr);
    // The value "b" comes from the final answer; the redirect's "a" has been replaced.
    EXPECT_EQ(*http.Response().Find("ETag"), "\"b\"");
    EXPECT_EQ(*http.Response().Find("Content-Range"), "bytes 6-9/10");

    const std::string fixed = "Cache-control: no-cache\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                              "\r\nAccept: " + kAccept + "\r\nUser-Agent: " + kUserAgent + "\r\n";
    const std::string added = "Range: bytes=6-\r\nIf-Range: \"a\"\r\n\r\n";
    const std::vector<std::string> expected = {"GET /Cliente.zip HTTP/1.1\r\n" + fixed + added,
                                               "GET /moved.zip HTTP/1.1\r\n" + fixed + added};
    EXPECT_EQ(server.Requests(), expected);

    // A refused answer is the last one too; the next Get's plain request adds nothing.
    ScriptedServer refusing(
        {Respond(AnswerWithLength("HTTP/1.1 416 Range Not Satisfiable", "", {"Content-Range: bytes */10"}))});
    // The same client is used again, to show that the stored answer is replaced even when Get
    // throws and that the Range line belonged to the earlier call alone.
    EXPECT_THROW(http.Get(refusing.Url("/Cliente.zip"), file), EIdHTTPProtocolException);
    EXPECT_EQ(http.Response().code, 416);
    EXPECT_EQ(*http.Response().Find("Content-Range"), "bytes */10");
    ASSERT_EQ(refusing.Requests().size(), 1u);
    EXPECT_EQ(refusing.Requests()[0].find("Range: bytes=6-"), std::string::npos);
}

TEST(HttpClientTest, ProtocolExceptionCarriesCodeStatusLineAndBody) {
    ScriptedServer server({Respond(AnswerWithLength("HTTP/1.1 404 Not Found", "<h1>404</h1>"))});
    TIdHTTP http(TestSettings());
    try {
        http.Get(server.Url("/"));
        FAIL() << "no exception";
    } catch (const EIdHTTPProtocolException& error) {
        // The three accessors give the numeric code, the whole status line and the body of the
        // refused answer; the body goes into the exception because it is not written to a
        // destination.
        EXPECT_EQ(error.ErrorCode(), 404);
        EXPECT_EQ(error.StatusLine(), "HTTP/1.1 404 Not Found");
        EXPECT_EQ(error.ErrorMessage(), "<h1>404</h1>");
    }
}

TEST(HttpClientTest, FourteenRedirectsAreFollowedTheFifteenthFails) {
    // With 14 redirects the client sends 14 + 1 = 15 requests and gets the package. With 15 it
    // also sends 15 requests, but the last of them is answered by the fifteenth redirect, which
    // raises the error instead of a sixteenth request.
    for (const int redirects : {14, 15}) {
        ConnectionScript script;
        for (int i = 1; i <= redirects; ++i) {
            script.push_back(AwaitRequest());
            script.push_back(
                Send(AnswerWithLength("HTTP/1.1 302 Found", "", {"Location: /hop" + std::to_string(i)})));
        }
        // The closing exchange is reached only in the run with 14 redirects.
        script.push_back(AwaitRequest());
        script.push_back(Send(AnswerWithLength("HTTP/1.1 200 OK", "package")));
        const Outcome outcome = Fetch({script});
        SCOPED_TRACE(redirects);
        if (redirects == 14) {
            EXPECT_EQ(outcome.error, "");
            EXPECT_EQ(outcome.body, "package");
            ASSERT_EQ(outcome.requests.size(), 15u);
            // 21 is the length of "GET /hop14 HTTP/1.1\r\n", line end included.
            EXPECT_EQ(outcome.requests.back().substr(0, 21), "GET /hop14 HTTP/1.1\r\n");
        } else {
            EXPECT_EQ(outcome.error, "EIdTooManyRedirects");
            EXPECT_EQ(outcome.body, "");
            EXPECT_EQ(outcome.requests.size(), 15u);
        }
    }
}

// Records how the client sizes and fills its destination.
class SpyStream final : public TStream {
public:
    // Sizing and writing share one list, so a test can check their order as well as their amounts.
    std::vector<std::string> calls;
    void Write(const char* data, std::size_t count) override {
        // Recorded before the call is passed on, so the entry is there even if the inner stream
        // throws.
        calls.push_back("write " + std::to_string(count));
        inner_.Write(data, count);
    }
    std::int64_t Position() const override { return inner_.Position(); }
    std::int64_t Size() const override { return inner_.Size(); }
    void SetSize(std::int64_t size) override {
        calls.push_back("size " + std::to_string(size));
        inner_.SetSize(size);
    }
    std::optional<std::int64_t> FreeSpace() const override { return freeSpace; }
    // Set by the test to play a volume with that much room. Left empty, the free space is unknown
    // and the client goes ahead without that check.
    std::optional<std::int64_t> freeSpace;

private:
    TMemoryStream inner_;
};

// A package that does not fit the largest size allowed or the destination's volume is refused before
// the destination is sized or written.
TEST(HttpClientTest, PackageOverTheLargestSizeOrTheFreeSpaceIsRefused) {
    struct DiskCase {
        const char* name;
        std::string answer;
        // 0 means no limit, which lets the free space rows test the volume check alone.
        std::int64_t maxBodySize;
        std::optional<std::int64_t> freeSpace;
        const char* error;
        std::vector<std::string> calls;
        const char* events;
    };
    // Six data bytes in two chunks of three. With a limit of 5 the first chunk is written, then
    // the second size line is counted as w11, and 3 + 3 = 6 is refused before "def" is written. No
    // length is announced, so the destination is not presized.
    const std::string chunked =
        Answer("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}, "3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n");
    // A limit is inclusive: 5 bytes pass a limit of 5 and 6 do not. When the length is announced,
    // the refusal comes after the begin event and before any sizing or writing, which gives "b6 e"
    // and an empty call list. The end event follows in the refused rows too.
    const DiskCase cases[] = {
        {"at the largest size",
         AnswerWithLength("HTTP/1.1 200 OK", "12345"),
         5,
         std::nullopt,
         "",
         {"size 5", "write 5"},
         "b5 w5 e"},
        {"over the largest size",
         AnswerWithLength("HTTP/1.1 200 OK", "123456"),
         5,
         std::nullopt,
         "EIdBodyTooLarge",
         {},
         "b6 e"},
        {"at the free space",
         AnswerWithLength("HTTP/1.1 200 OK", "12345"),
         0,
         5,
         "",
         {"size 5", "write 5"},
         "b5 w5 e"},
        {"over the free space",
         AnswerWithLength("HTTP/1.1 200 OK", "123456"),
         0,
         5,
         "EIdNotEnoughDiskSpace",
         {},
         "b6 e"},
        {"chunked, up to the largest size",
         chunked,
         6,
         std::nullopt,
         "",
         {"write 3", "write 3"},
         "b0 w3 w6 w8 w11 w14 w16 w19 w21 e"},
        {"chunked, past the largest size",
         chunked,
         5,
         std::nullopt,
         "EIdBodyTooLarge",
         {"write 3"},
         "b0 w3 w6 w8 w11 e"},
        {"until close, past the largest size",
         Answer("HTTP/1.1 200 OK", {"Connection: close"}, "abcdef"),
         5,
         std::nullopt,
         "EIdBodyTooLarge",
         {},
         "b0 e"},
    };
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Closing after the answer gives the row without a length its end; in the other rows the
        // body is delimited already.
        ScriptedServer server({{AwaitRequest(), Send(c.answer), CloseConnection()}});
        TIdHTTP http(TestSettings());
        http.MaxBodySize = c.maxBodySize;
        Recorder recorder(http, 60000);
        SpyStream file;
        file.freeSpace = c.freeSpace;
        std::string error;
        try {
            http.Get(server.Url("/Cliente.zip"), file);
        } catch (const EIdException& e) {
            error = e.ClassName();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(file.calls, c.calls);
        EXPECT_EQ(recorder.Joined(), c.events);
    }
}

// The issue as a server would raise it: a terabyte announced to a real file. Without a limit of size
// the volume's free space refuses it; either way the file stays empty.
TEST(HttpClientTest, TerabyteAnnouncedToAFileLeavesItEmpty) {
    const testsupport::TemporaryFolder folder("valdera-http-client-terabyte");
    const auto path = folder.Path() / "Cliente.zip";
    // The first pass switches the size limit off, so only the free space can refuse the body; the
    // second uses the program's own limit.
    for (const std::int64_t maxBodySize : {std::int64_t{0}, ProgramHttpSettings().MaxBodySize}) {
        SCOPED_TRACE(maxBodySize);
        // Only 10 bytes follow the announced length, so nothing near that amount is sent. The
        // refusal has to come from the header alone.
        ScriptedServer server(
            {{AwaitRequest(),
              Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\n0123456789")}});
        TIdHTTP http(TestSettings());
        http.MaxBodySize = maxBodySize;
        {
            // The scope closes the file before its size is read. The check below would find a
            // longer file if the client had presized it, or written the 10 bytes, before refusing.
            TFileStream file(path, FileOpenMode::CreateOrEmpty);
            if (maxBodySize == 0)
                EXPECT_THROW(http.Get(server.Url("/Cliente.zip"), file), EIdNotEnoughDiskSpace);
            else
                EXPECT_THROW(http.Get(server.Url("/Cliente.zip"), file), EIdBodyTooLarge);
        }
        EXPECT_EQ(std::filesystem::file_size(path), 0u);
    }
}

TEST(HttpClientTest, LargeBodyIsPresizedAndMovedInBlocksWithTheWindowServedPerBlock) {
    std::string body(100000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7);
    ScriptedServer server({Respond(AnswerWithLength("HTTP/1.1 200 OK", body))});
    TIdHTTP http(TestSettings());
    Recorder recorder(http, 60000); // no idle slice can pass: every serve is a block's
    SpyStream file;
    http.Get(server.Url("/Cliente.zip"), file);

    ASSERT_FALSE(file.calls.empty());
    EXPECT_EQ(file.calls.front(), "size 100000");
    ASSERT_GE(recorder.events.size(), 5u);
    EXPECT_EQ(recorder.events.front(), "b100000");
    EXPECT_EQ(recorder.events.back(), "e");
    // Work events carry running totals, so the size of one block is the difference from the event
    // before it.
    std::int64_t previous = 0;
    int works = 0;
    // Skips the begin event at the front and the end event at the back.
    for (std::size_t i = 1; i + 1 < recorder.events.size(); ++i) {
        ASSERT_EQ(recorder.events[i][0], 'w');
        const std::int64_t count = std::stoll(recorder.events[i].substr(1));
        EXPECT_GT(count, previous);
        // A block may be smaller than 32768 bytes, depending on how the data arrives, but never
        // larger.
        EXPECT_LE(count - previous, 32768);
        // Entry 0 of the calls is the presizing, so the first block belongs to entry 1 and the nth
        // to entry n. Counts of 32000 and 64000, for example, would have to match two entries
        // "write 32000".
        EXPECT_EQ(file.calls[static_cast<std::size_t>(works) + 1],
                  "write " + std::to_string(count - previous));
        previous = count;
        ++works;
    }
    EXPECT_EQ(previous, 100000);
    EXPECT_EQ(recorder.served, works);
    EXPECT_EQ(file.calls.size(), static_cast<std::size_t>(works) + 1); // no cut-back for a whole body
}

// The socket is read in large pieces, but a body that is all there when it is read reaches the
// destination and the work events as it did when each read took one block: the bytes that came with the
// head, then whole blocks of 32768 bytes, then the rest.
TEST(HttpClientTest, BodyArrivedInOneBurstMovesInTheBlocksOfOneBlockReads) {
    std::string body(100000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 11);
    const std::string answer = AnswerWithLength("HTTP/1.1 200 OK", body);
    // The head's length is computed from the answer, so the expected blocks below stay right if
    // its header lines change.
    const std::int64_t head = static_cast<std::int64_t>(answer.size() - body.size());
    ScriptedServer server({Respond(answer)});
    TIdHTTP http(TestSettings());
    Recorder recorder(http, 60000);
    // A copy of the recorder's handler, taken before the member is replaced. Calling through the
    // member from inside the new handler would call that handler again without end.
    const auto begin = http.OnWorkBegin;
    // The whole answer is in the system's buffer by the time the body is read.
    http.OnWorkBegin = [&](TIdHTTP& sender, TWorkMode mode, std::int64_t max) {
        begin(sender, mode, max);
        // The pause sits between the head and the rest of the body, and 300 ms stays well below
        // the read limit of 2000 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    SpyStream file;
    http.Get(server.Url("/Cliente.zip"), file);

    // The first 32768 bytes read hold the head too, so the first body block is shorter by the
    // head. With a head of 40 bytes the blocks would be 32728, 32768, 32768 and 1736, and the
    // totals 32728, 65496, 98264 and 100000.
    const std::int64_t first = 32768 - head;
    EXPECT_EQ(recorder.Joined(), "b100000 w" + std::to_string(first) + " w" + std::to_string(first + 32768) +
                                     " w" + std::to_string(first + 65536) + " w100000 e");
    // The last block is 100000 - (32768 - head) - 65536 = 1696 + head.
    const std::vector<std::string> expected = {"size 100000", "write " + std::to_string(first), "write 32768",
                                               "write 32768", "write " + std::to_string(1696 + head)};
    EXPECT_EQ(file.calls, expected);
    EXPECT_EQ(recorder.served, 4); // the window's turn after every block
}

TEST(HttpClientTest, CutShortBodyIsCutBackToTheBytesReceived) {
    ScriptedServer server(
        {{AwaitRequest(), Send(Answer("HTTP/1.1 200 OK", {"Content-Length: 50000"}, "abcd")),
          CloseConnection()}});
    TIdHTTP http(TestSettings());
    SpyStream file;
    try {
        http.Get(server.Url("/"), file);
        FAIL() << "no exception";
    } catch (const EIdBodyIncomplete& error) {
        EXPECT_EQ(error.Received(), 4);
        EXPECT_EQ(error.Announced(), 50000);
        EXPECT_NE(std::string(error.what()).find("4 of 50000 bytes"), std::string::npos) << error.what();
    }
    // The file is sized to the announced 50000 bytes first, so without the last step a broken
    // download would keep its full length, with 49996 bytes that never arrived.
    const std::vector<std::string> expected = {"size 50000", "write 4", "size 4"};
    EXPECT_EQ(file.calls, expected);
    EXPECT_EQ(file.Size(), 4);
}

TEST(HttpClientTest, ConnectionIsKeptUnlessTheServerAsksToClose) {
    for (const bool close : {false, true}) {
        std::vector<std::string> headers;
        if (close) headers.push_back("Connection: close");
        const std::string answer = AnswerWithLength("HTTP/1.1 200 OK", "x", headers);
        // The first script could serve both requests. The second script is used only when the
        // close header makes the client give up its connection after the first answer.
        ScriptedServer server(
            {{AwaitRequest(), Send(answer), AwaitRequest(), Send(answer)}, Respond(answer)});
        TIdHTTP http(TestSettings());
        EXPECT_EQ(BodyOf(http, server.Url("/a")), "x");
        EXPECT_EQ(BodyOf(http, server.Url("/b")), "x");
        http.Disconnect();
        EXPECT_EQ(server.Requests().size(), 2u);
        // Two requests arrive in both runs, so only the connection count tells keeping from
        // closing.
        EXPECT_EQ(server.Connections(), close ? 2 : 1) << "close=" << close;
    }
}

TEST(HttpClientTest, HandlerExceptionEndsTheTransferAndLeavesGet) {
    ScriptedServer server({Respond(AnswerWithLength("HTTP/1.1 200 OK", "abc")),
                           Respond(AnswerWithLength("HTTP/1.1 200 OK", "def"))});
    TIdHTTP http(TestSettings());
    Recorder recorder(http);
    // Replaces the recorder's own handler, which is why no w event appears below although the data
    // arrived.
    http.OnWork = [](TIdHTTP&, TWorkMode, std::int64_t) { throw std::runtime_error("stop"); };
    // The inner catch checks the text and rethrows, so that EXPECT_THROW can check the type as
    // well.
    EXPECT_THROW(
        {
            try {
                http.Get(server.Url("/"));
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "stop");
                throw;
            }
        },
        std::runtime_error);
    // The end event follows even though the work handler threw, so code that pairs begin with end
    // stays balanced.
    EXPECT_EQ(recorder.Joined(), "b3 e");
    // The throwing handler has to go before the client is used again, or the second Get would fail
    // in the same way.
    http.OnWork = nullptr;
    EXPECT_EQ(BodyOf(http, server.Url("/")), "def"); // a fresh connection after the broken transfer
    EXPECT_EQ(server.Connections(), 2);
}

TEST(HttpClientTest, RequestFromAServedWindowIsRefusedAndTheWaitingOneGoesOn) {
    ScriptedServer server({Respond(AnswerWithLength("HTTP/1.1 200 OK", "abc"))});
    TIdHTTP http(TestSettings());
    Recorder recorder(http);
    std::string nested;
    // Runs while the outer Get is still on the stack. The refusal is caught right here, because an
    // exception that left this handler would not stay inside the window's turn.
    recorder.antiFreeze.ServeWindow = [&] {
        try {
            http.Get(server.Url("/again"));
        } catch (const EIdRequestInProgress& error) {
            nested = error.what();
        }
    };
    EXPECT_EQ(BodyOf(http, server.Url("/")), "abc");
    EXPECT_EQ(nested, "A request is already in progress.");
    // The nested call was refused before it sent anything, so the server saw only the outer
    // request.
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpClientTest, ReadTimeoutServesTheWindowAfterEachIdleSlice) {
    // The script ends after the request, so the client waits for an answer that does not come.
    ScriptedServer server({{AwaitRequest()}});
    HttpSettings settings = TestSettings();
    // Not a multiple of the 100 ms slice: four whole slices pass and 50 ms are left. The elapsed
    // time check makes sure that the wait is not cut to 400 ms.
    settings.ReadTimeout = 450;
    TIdHTTP http(settings);
    Recorder recorder(http, 100);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(http.Get(server.Url("/")), EIdReadTimeout);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(450));
    // Slices of 100 ms over 450 ms; a loaded machine may make a slice run long.
    EXPECT_GE(recorder.served, 2);
    EXPECT_LE(recorder.served, 6);
    // No body was begun, so the failure leaves no events, not even an end.
    EXPECT_EQ(recorder.Joined(), "");
}

TEST(HttpClientTest, AnExchangeWithoutRealProgressEndsWhileASlowSteadyOneGoesOn) {
    // A second of waiting must bring 50 bytes: a byte every 100 ms does not, 100 bytes every 100 ms do.
    for (const bool steady : {false, true}) {
        SCOPED_TRACE(steady ? "steady" : "trickle");
        const std::string piece(steady ? 100 : 1, 'p');
        // Both runs announce exactly what the 30 pieces bring, 30 or 3000 bytes, so length alone
        // causes no failure.
        ConnectionScript script = {AwaitRequest(), Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                                        std::to_string(30 * piece.size()) + "\r\n\r\n")};
        for (int i = 0; i < 30; ++i) {
            script.push_back(Pause(100));
            script.push_back(Send(piece));
        }
        ScriptedServer server({script});
        TIdHTTP http(TestSettings());
        // In one window of 1000 ms about 10 pieces arrive: 10 bytes in the trickle, below the 50
        // asked for, and about 1000 in the steady run. The gaps of 100 ms never reach the read
        // limit of 2000 ms, so that limit cannot be what ends the trickle.
        http.ProgressWindow = 1000;
        http.MinimumProgress = 50;
        TMemoryStream body;
        if (steady) {
            http.Get(server.Url("/"), body);
            EXPECT_EQ(body.Size(), 3000);
        } else {
            EXPECT_THROW(http.Get(server.Url("/"), body), EIdTransferTooSlow);
            // Fewer than the 30 announced bytes shows that the client gave up during the transfer
            // and not after it.
            EXPECT_LT(body.Size(), 30);
        }
    }
}

TEST(HttpClientTest, WaitingForTheAnswerServesTheWindowOnlyWhileNothingArrives) {
    const std::string body(70000, 'z');
    for (const bool active : {true, false}) {
        ScriptedServer server(
            {{AwaitRequest(), Pause(450), Send(AnswerWithLength("HTTP/1.1 200 OK", body))}});
        TIdHTTP http(TestSettings());
        Recorder recorder(http, 100);
        recorder.antiFreeze.Active = active;
        EXPECT_EQ(BodyOf(http, server.Url("/")).size(), body.size());
        // All events but the begin and the end are blocks.
        const int blocks = static_cast<int>(recorder.events.size()) - 2;
        if (active) {
            // Every block gives the window one turn, and the 450 ms pause adds about four idle
            // slices of 100 ms. The range from 2 to 5 extra turns leaves room for a slow machine.
            EXPECT_GE(recorder.served, blocks + 2);
            EXPECT_LE(recorder.served, blocks + 5);
        } else {
            // Switching Active off stops the turns after blocks as well as those during waits.
            EXPECT_EQ(recorder.served, 0);
        }
    }
}

TEST(HttpClientTest, ConnectTimeoutWhenTheServerNeverAnswers) {
    // A listener that accepts nothing: once its queue is full, further connection attempts go unanswered.
    ListenSocket listener(0);
    const IpAddress loopback = *AddressFromText("127.0.0.1");
    // Keeps the connecting sockets open. If each were destroyed at the end of its round, its place
    // in the queue could become free again and the queue might never fill.
    std::vector<Socket> fillers;
    bool full = false;
    for (int i = 0; i < 8 && !full; ++i) {
        Socket filler;
        // An attempt that neither connects at once nor within 200 ms shows that the queue is full,
        // and it ends the loop. Up to 8 attempts are made.
        full = !filler.StartConnect(loopback, listener.Port()) && !filler.WaitConnected(200);
        fillers.push_back(std::move(filler));
    }
    // The rest depends on a connection attempt that stays unanswered, so a system that completes
    // them all cannot run this test.
    if (!full) GTEST_SKIP() << "the system answers every connection attempt";

    HttpSettings settings = TestSettings();
    settings.ConnectTimeout = 400;
    TIdHTTP http(settings);
    Recorder recorder(http);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(http.Get("http://127.0.0.1:" + std::to_string(listener.Port()) + "/"), EIdConnectTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    // Steps of 125 ms over 400 ms.
    EXPECT_GE(recorder.served, 2);
    EXPECT_LE(recorder.served, 6);

    TIdHTTP unserved(settings); // no anti-freeze at all: one wait for the whole limit
    EXPECT_THROW(unserved.Get("http://127.0.0.1:" + std::to_string(listener.Port()) + "/"),
                 EIdConnectTimeout);
}

TEST(HttpClientTest, RefusedConnectionRaisesTheSystemSocketError) {
    std::uint16_t port;
    {
        ListenSocket unused(1);
        // The port number is kept while the listener goes out of scope, which leaves an address
        // where nothing listens and connecting is refused at once.
        port = unused.Port();
    }
    TIdHTTP http(TestSettings());
    try {
        http.Get("http://127.0.0.1:" + std::to_string(port) + "/");
        FAIL() << "no exception";
    } catch (const EIdSocketError& error) {
#ifdef _WIN32
        // The exception carries the system's own error number, which has a different name and
        // value on Windows.
        EXPECT_EQ(error.LastError(), WSAECONNREFUSED);
#else
        EXPECT_EQ(error.LastError(), ECONNREFUSED);
#endif
    }
}

TEST(HttpClientTest, ProgramSettingsAndDefaults) {
    const HttpSettings settings = ProgramHttpSettings();
    EXPECT_EQ(settings.ConnectTimeout, 30000);
    EXPECT_EQ(settings.ReadTimeout, 30000);
    EXPECT_TRUE(settings.HandleRedirects);
    // The redirect test relies on this value: the fifteenth redirect is the one that fails.
    EXPECT_EQ(settings.RedirectMax, 15);
    EXPECT_TRUE(settings.AllowCookies);
    EXPECT_EQ(settings.Request.CacheControl, "no-cache");
    EXPECT_EQ(settings.Request.UserAgent, kUserAgent);
    EXPECT_EQ(settings.Request.Accept, kAccept);
    EXPECT_EQ(settings.MaxBodySize, VALDERA_MAX_PACKAGE_SIZE);
    // A client built without settings has to have the same time limits, so code that skips
    // ProgramHttpSettings does not wait without end.
    TIdHTTP http;
    EXPECT_EQ(http.ConnectTimeout, 30000);
    EXPECT_EQ(http.ReadTimeout, 30000);
    TIdAntiFreeze antiFreeze;
    EXPECT_TRUE(antiFreeze.Active);
    // Tests that build a Recorder without an idle time get the same 250 ms, so a changed default
    // would have to be followed there.
    EXPECT_EQ(antiFreeze.IdleTimeOut, 250);
}

} // namespace
