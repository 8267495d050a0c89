/*
 * Runs DownloadResuming with a real client against a scripted server that cuts, resets, stalls or
 * answers wrongly, and checks what the client asks, writes and reports. A script is the list of
 * steps for one connection, and the connections are served in order. Download wires server, client
 * and Recorder together, then reduces the requests to short texts through AskOf and the callbacks
 * to one line of events, which the table compares. Separate tests cover the request bytes, the
 * size limit, the waits and the bound on attempts. The last two tests check the parsers for HTTP
 * dates and Content-Range.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/file/stream.h"
#include "core/http/content_range.h"
#include "core/http/http_client.h"
#include "core/http/http_date.h"
#include "core/http/http_errors.h"
#include "core/http/limits.h"
#include "core/http/resuming_download.h"
#include "tests/core/http/test_server.h"

using namespace http;
using namespace httptest;
using namespace std::chrono_literals;

namespace {

// The program's settings with a read limit short enough for a stall to cost little.
HttpSettings TestSettings() {
    HttpSettings settings = ProgramHttpSettings();
    settings.ConnectTimeout = 2000;
    // StallAt ends when this limit passes. It must stay longer than the pause in ResetAt, or the
    // client would give up before the reset comes.
    settings.ReadTimeout = 1000;
    return settings;
}

// As many waits as the program's, each a moment long.
ResumeSettings QuickWaits() {
    // The number of waits must stay as it is, since it decides how many attempts the table
    // expects: five waits allow six attempts when they do not start over. Just the lengths are
    // shortened, in place through the reference.
    ResumeSettings settings;
    for (auto& wait : settings.waits)
        wait = 1ms;
    return settings;
}

// Shared and const, so several scripts can serve the same package while none can change it. An
// empty entityTag, lastModified or date stands for an answer without that header.
std::shared_ptr<const Resource> Package(std::string body, std::string entityTag = "\"v1\"",
                                        std::string lastModified = {}, bool ranges = true,
                                        bool ifRange = true, std::string date = {}) {
    return std::make_shared<const Resource>(Resource{
        std::move(body), std::move(entityTag), std::move(lastModified), ranges, ifRange, std::move(date)});
}

// A package with Last-Modified kDate, sent at `date`, without an ETag.
std::shared_ptr<const Resource> Dated(std::string date, std::string body = "0123456789") {
    // The date is spelled out because kDate is declared further down. The two must stay equal, as
    // the table expects kDate in If-Range for these packages.
    return Package(std::move(body), "", "Sat, 01 Jun 2024 10:00:00 GMT", true, true, std::move(date));
}

const std::string kBody = "0123456789";
// Built from kBody during start-up, so kBody has to be defined above it: objects at this level are
// initialised in the order of their definitions.
const auto kPackage = Package(kBody);
const std::string kDate = "Sat, 01 Jun 2024 10:00:00 GMT";
// One second after kDate, the smallest distance at which Last-Modified still serves as If-Range.
const std::string kSecondLater = "Sat, 01 Jun 2024 10:00:01 GMT";

// The connection is cut after the package's byte `until`: closed, or reset once the client has the bytes.
ConnectionScript CutAt(const std::shared_ptr<const Resource>& resource, std::int64_t until) {
    // until is an offset in the whole package, not a number of bytes for this answer: cut at 6, a
    // request for bytes=3- gets bytes 3 to 5.
    return {AwaitRequest(), Serve(resource, until), CloseConnection()};
}
ConnectionScript ResetAt(const std::shared_ptr<const Resource>& resource, std::int64_t until) {
    // A reset can discard bytes the receiver has not read yet, so without the pause the number of
    // bytes that got through would vary from run to run.
    return {AwaitRequest(), Serve(resource, until), Pause(100), ResetConnection()};
}
// The server goes silent after the package's byte `until`, until the client gives up on it.
ConnectionScript StallAt(const std::shared_ptr<const Resource>& resource, std::int64_t until) {
    return {AwaitRequest(), Serve(resource, until)};
}
ConnectionScript Whole(const std::shared_ptr<const Resource>& resource) {
    return {AwaitRequest(), Serve(resource)};
}
ConnectionScript Respond(const std::string& answer) {
    return {AwaitRequest(), Send(answer)};
}

// Gives one script per connection. The table asks for 7 where 6 attempts are due, so an attempt
// too many would find a connection and show up among the requests.
std::vector<ConnectionScript> Times(int count, const ConnectionScript& script) {
    return std::vector<ConnectionScript>(static_cast<std::size_t>(count), script);
}
std::vector<ConnectionScript> Times(int count, const std::vector<ConnectionScript>& scripts) {
    std::vector<ConnectionScript> all;
    for (int i = 0; i < count; ++i)
        all.insert(all.end(), scripts.begin(), scripts.end());
    return all;
}
std::vector<ConnectionScript> Then(std::vector<ConnectionScript> first,
                                   const std::vector<ConnectionScript>& next) {
    first.insert(first.end(), next.begin(), next.end());
    return first;
}

// What a request asks beyond the plain request: "plain", or its Range and If-Range values.
std::string AskOf(const std::string& request) {
    const auto value = [&](const std::string& name) -> std::string {
        // The leading CR LF ties the match to the start of a header line; without it, Range would
        // also be found inside If-Range.
        const std::size_t at = request.find("\r\n" + name + ": ");
        if (at == std::string::npos) return {};
        // 4 skips the CR LF before the name and the colon and blank after it.
        const std::size_t start = at + name.size() + 4;
        return request.substr(start, request.find("\r\n", start) - start);
    };
    const std::string range = value("Range");
    const std::string validator = value("If-Range");
    // If-Range has no meaning without Range, so this case gets a text of its own that no row
    // expects, and the comparison fails.
    if (range.empty()) return validator.empty() ? "plain" : "If-Range alone";
    return validator.empty() ? range : range + " " + validator;
}

// The work events as "b<max>", "w<count>", "e", a wait as "~", and the window's turns.
struct Recorder {
    std::vector<std::string> events;
    int served = 0;
    // The client keeps a pointer to this member and the callbacks capture this, so a Recorder must
    // stay where it was built for as long as a download runs.
    TIdAntiFreeze antiFreeze;

    Recorder(TIdHTTP& http, ResumeSettings& settings) {
        antiFreeze.ServeWindow = [this] { ++served; };
        antiFreeze.IdleTimeOut = 60000; // the window's turns come from the waits and the blocks only
        http.AntiFreeze = &antiFreeze;
        // The begin event carries the whole size, or 0 when the answer gives none. Counts include
        // the bytes already held, so a rest of 6 bytes after the first 4 reads b10 w10 e.
        http.OnWorkBegin = [this](TIdHTTP&, TWorkMode, std::int64_t max) { Add("b" + std::to_string(max)); };
        http.OnWork = [this](TIdHTTP&, TWorkMode, std::int64_t count) { Add("w" + std::to_string(count)); };
        http.OnWorkEnd = [this](TIdHTTP&, TWorkMode) { Add("e"); };
        settings.onReconnecting = [this] { Add("~"); };
    }
    void Add(std::string event) { events.push_back(std::move(event)); }
    std::string Joined() const {
        std::string text;
        for (const std::string& event : events)
            text += (text.empty() ? "" : " ") + event;
        return text;
    }
};

struct Outcome {
    std::string error; // class name, "" on success
    std::string body;
    std::vector<std::string> asks;
    std::string events;
};

// Runs one download and gathers what it left behind. Library errors become a class name; any other
// exception leaves the function and fails the test. The recorder attaches its callbacks to http
// and settings, so it has to be built before the download starts.
Outcome Download(std::vector<ConnectionScript> scripts, std::int64_t maxBodySize = 0) {
    ScriptedServer server(std::move(scripts));
    TIdHTTP http(TestSettings());
    http.MaxBodySize = maxBodySize;
    ResumeSettings settings = QuickWaits();
    Recorder recorder(http, settings);
    TMemoryStream destination;
    Outcome outcome;
    try {
        DownloadResuming(http, server.Url("/Cliente.zip"), destination, settings);
    } catch (const EIdException& error) {
        outcome.error = error.ClassName();
    }
    http.Disconnect();
    // Read after a failure too: what the earlier attempts wrote is part of the expected result.
    outcome.body = destination.Data();
    // One entry for each request the server received, so a connection reset before its request
    // adds none.
    for (const std::string& request : server.Requests())
        outcome.asks.push_back(AskOf(request));
    outcome.events = recorder.Joined();
    return outcome;
}

struct ResumeCase {
    const char* name;
    // One script for each connection, in order. Where the connection is to be kept, further
    // AwaitRequest steps follow in the same script; a client that connected anew would reach the
    // next script instead.
    std::vector<ConnectionScript> scripts;
    const char* error; // class name; "" when the download succeeds
    std::string body;  // what the destination holds at the end
    std::vector<std::string> asks;
    // Shows where the waits fall. A refused part leaves no b, w or e, so it appears as two waits
    // side by side: one before its request and one after it.
    const char* events;
};

// What is asked after a cut at 4: bytes 0 to 3 are held, so the first one missing is 4.
const std::string kRangeFrom4 = "bytes=4- \"v1\"";
const std::string kPlain = "plain";

// A 206 written by hand, whatever it claims.
std::string Partial(const std::string& contentRange, const std::string& body,
                    const std::string& tag = "\"v1\"") {
    std::vector<std::string> headers{"Content-Range: " + contentRange};
    if (!tag.empty()) headers.push_back("ETag: " + tag);
    return AnswerWithLength("HTTP/1.1 206 Partial Content", body, headers);
}
// The same with the headers given, the body framed by them.
std::string PartialWith(const std::vector<std::string>& headers, const std::string& body) {
    // The caller supplies the framing headers, so that the announced length can contradict the
    // range or the body, which Partial does not allow.
    return Answer("HTTP/1.1 206 Partial Content", headers, body);
}

// A weak tag may not be sent in If-Range, so the validator falls back to Last-Modified; Date is a
// second later, which makes that date strong enough.
const auto kWeakTagged = Package(kBody, "W/\"v1\"", kDate, true, true, kSecondLater);
const auto kUntagged = Package(kBody, "");
const auto kNoRanges = Package(kBody, "\"v1\"", {}, false);
// Its length of 12 differs from kBody's 10, so an old start joined to a new rest could not pass
// unnoticed.
const auto kReplaced = Package("abcdefghijkl", "\"v2\"");
// Replaced by one of the same length, on a server that sends ranges whatever If-Range says.
const auto kReplacedCareless = Package("ABCDEFGHIJ", "\"v2\"", {}, true, false);

// Two kinds of fresh start differ in their waits. After a 416, or a part whose ETag names another
// version, the plain request follows at once: three requests, one wait. A part with a wrong
// offset, total or length counts as a failed attempt and costs a further wait. When the attempts
// bring too little, five waits pass and the sixth failure ends the download: cut after one more
// byte each time, it stops with 012345.
const ResumeCase kResumeCases[] = {
    {"drops at three points, each answered with the rest",
     {CutAt(kPackage, 3), ResetAt(kPackage, 6), StallAt(kPackage, 8), Whole(kPackage)},
     "",
     kBody,
     {kPlain, "bytes=3- \"v1\"", "bytes=6- \"v1\"", "bytes=8- \"v1\""},
     "b10 w3 e ~ b10 w6 e ~ b10 w8 e ~ b10 w10 e"},
    {"a weak ETag: If-Range carries Last-Modified",
     {CutAt(kWeakTagged, 4), Whole(kWeakTagged)},
     "",
     kBody,
     {kPlain, "bytes=4- " + kDate},
     "b10 w4 e ~ b10 w10 e"},
    {"no validator: Range alone",
     {CutAt(kUntagged, 4), Whole(kUntagged)},
     "",
     kBody,
     {kPlain, "bytes=4-"},
     "b10 w4 e ~ b10 w10 e"},
    {"a drop before the body's first byte: plain again",
     {CutAt(kPackage, 0), Whole(kPackage)},
     "",
     kBody,
     {kPlain, kPlain},
     "b10 e ~ b10 w10 e"},
    {"a server that ignores ranges: the whole package again",
     {CutAt(kNoRanges, 4), Whole(kNoRanges)},
     "",
     kBody,
     {kPlain, kRangeFrom4},
     "b10 w4 e ~ b10 w10 e"},
    {"replaced between attempts: If-Range brings the new package whole",
     {CutAt(kPackage, 4), Whole(kReplaced)},
     "",
     "abcdefghijkl",
     {kPlain, kRangeFrom4},
     "b10 w4 e ~ b12 w12 e"},
    {"replaced, and the server disregards If-Range: its part of another version is refused",
     {CutAt(kPackage, 4), Whole(kReplacedCareless), Whole(kReplacedCareless)},
     "",
     "ABCDEFGHIJ",
     {kPlain, kRangeFrom4, kPlain},
     "b10 w4 e ~ b10 w10 e"},
    {"a part from another offset: a failed attempt, then a plain request starts over",
     {CutAt(kPackage, 4), Respond(Partial("bytes 0-9/10", kBody)), Whole(kPackage)},
     "",
     kBody,
     {kPlain, kRangeFrom4, kPlain},
     "b10 w4 e ~ ~ b10 w10 e"},
    {"a part of a package of another length: a failed attempt, then a plain request",
     {CutAt(kPackage, 4), Respond(Partial("bytes 4-11/12", "456789ab")), Whole(kPackage)},
     "",
     kBody,
     {kPlain, kRangeFrom4, kPlain},
     "b10 w4 e ~ ~ b10 w10 e"},
    {"a part without Content-Range: a failed attempt, then a plain request",
     {CutAt(kPackage, 4),
      Respond(AnswerWithLength("HTTP/1.1 206 Partial Content", "456789", {"ETag: \"v1\""})), Whole(kPackage)},
     "",
     kBody,
     {kPlain, kRangeFrom4, kPlain},
     "b10 w4 e ~ ~ b10 w10 e"},
    {"416: a plain request starts over, on the connection kept",
     {CutAt(kPackage, 4),
      {AwaitRequest(),
       Send(AnswerWithLength("HTTP/1.1 416 Range Not Satisfiable", "", {"Content-Range: bytes */10"})),
       AwaitRequest(), Serve(kPackage)}},
     "",
     kBody,
     {kPlain, kRangeFrom4, kPlain},
     "b10 w4 e ~ b10 w10 e"},
    {"the rest sent in parts: each part goes on from the last",
     {CutAt(kPackage, 4),
      {AwaitRequest(), Send(Partial("bytes 4-6/10", "456")), AwaitRequest(), Serve(kPackage)}},
     "",
     kBody,
     {kPlain, kRangeFrom4, "bytes=7- \"v1\""},
     "b10 w4 e ~ b10 w7 e ~ b10 w10 e"},
    {"attempts that bring a byte each do not start the waits over",
     Then({CutAt(kPackage, 1), CutAt(kPackage, 2), CutAt(kPackage, 3), CutAt(kPackage, 4), CutAt(kPackage, 5),
           CutAt(kPackage, 6), CutAt(kPackage, 7)},
          {Whole(kPackage)}),
     "EIdBodyIncomplete",
     "012345",
     {kPlain, "bytes=1- \"v1\"", "bytes=2- \"v1\"", "bytes=3- \"v1\"", "bytes=4- \"v1\"", "bytes=5- \"v1\""},
     "b10 w1 e ~ b10 w2 e ~ b10 w3 e ~ b10 w4 e ~ b10 w5 e ~ b10 w6 e"},
    {"starting over and dropping at the same point brings nothing new: the waits run out",
     Times(7, CutAt(kNoRanges, 4)),
     "EIdBodyIncomplete",
     "0123",
     {kPlain, kRangeFrom4, kRangeFrom4, kRangeFrom4, kRangeFrom4, kRangeFrom4},
     "b10 w4 e ~ b10 w4 e ~ b10 w4 e ~ b10 w4 e ~ b10 w4 e ~ b10 w4 e"},
    {"a server that keeps failing: its first answer's events, the waits, its status",
     Times(7, Respond(AnswerWithLength("HTTP/1.1 503 Service Unavailable", "busy", {"Connection: close"}))),
     "EIdHTTPProtocolException",
     "",
     {kPlain, kPlain, kPlain, kPlain, kPlain, kPlain},
     "b4 w4 e ~ ~ ~ ~ ~"},
    {"statuses that mean try again, on the connection kept, then the package",
     {{AwaitRequest(), Send(AnswerWithLength("HTTP/1.1 503 Service Unavailable", "busy")), AwaitRequest(),
       Send(AnswerWithLength("HTTP/1.1 429 Too Many Requests", "")), AwaitRequest(),
       Send(AnswerWithLength("HTTP/1.1 504 Gateway Timeout", "")), AwaitRequest(), Serve(kPackage)}},
     "",
     kBody,
     {kPlain, kPlain, kPlain, kPlain},
     "b4 w4 e ~ ~ ~ b10 w10 e"},
    // RFC 9112 section 6.3: a reset is no end for an answer without length.
    {"an answer without length cut by a reset: the rest asked for",
     {{AwaitRequest(), Send(Answer("HTTP/1.1 200 OK", {"ETag: \"v1\""}, "0123")), Pause(100),
       ResetConnection()},
      Respond(Partial("bytes 4-9/10", "456789"))},
     "",
     kBody,
     {kPlain, kRangeFrom4},
     "b0 w4 e ~ b10 w10 e"},
    {"connections reset before the request, then the package",
     {{ResetConnection()}, {ResetConnection()}, Whole(kPackage)},
     "",
     kBody,
     {kPlain},
     "~ ~ b10 w10 e"},
    // The part claims the rest of the package but its body is longer: nothing of it is written.
    {"a part whose body is longer than its range: a failed attempt, then a plain request",
     {CutAt(kPackage, 4),
      Respond(PartialWith({"ETag: \"v1\"", "Content-Range: bytes 4-9/10", "Content-Length: 20"},
                          "456789ABCDEFGHIJKLMN")),
      Whole(kPackage)},
     "",
     kBody,
     {kPlain, kRangeFrom4, kPlain},
     "b10 w4 e ~ ~ b10 w10 e"},
    {"a part whose body is shorter than its range",
     {CutAt(kPackage, 4),
      Respond(PartialWith({"ETag: \"v1\"", "Content-Range: bytes 4-9/10", "Content-Length: 3"}, "456")),
      Whole(kPackage)},
     "",
     kBody,
     {kPlain, kRangeFrom4, kPlain},
     "b10 w4 e ~ ~ b10 w10 e"},
    {"a part in chunks, its length unannounced",
     {CutAt(kPackage, 4),
      Respond(PartialWith({"ETag: \"v1\"", "Content-Range: bytes 4-9/10", "Transfer-Encoding: chunked"},
                          "6\r\n456789\r\n0\r\n\r\n")),
      Whole(kPackage)},
     "",
     kBody,
     {kPlain, kRangeFrom4, kPlain},
     "b10 w4 e ~ ~ b10 w10 e"},
    {"a part of unknown total when the length is known",
     {CutAt(kPackage, 4), Respond(Partial("bytes 4-9/*", "456789")), Whole(kPackage)},
     "",
     kBody,
     {kPlain, kRangeFrom4, kPlain},
     "b10 w4 e ~ ~ b10 w10 e"},
    {"parts refused every time: the waits run out",
     Times(3, {CutAt(kPackage, 4), Respond(Partial("bytes 4-11/12", "456789ab"))}),
     "EIdPartialContentRefused",
     "0123",
     {kPlain, kRangeFrom4, kPlain, kRangeFrom4, kPlain, kRangeFrom4},
     "b10 w4 e ~ ~ b10 w4 e ~ ~ b10 w4 e ~"},
    // Last-Modified as If-Range only when it is at least a second older than the answer's Date.
    {"a date a second before the answer's: If-Range carries it",
     {CutAt(Dated(kSecondLater), 4), Whole(Dated(kSecondLater))},
     "",
     kBody,
     {kPlain, "bytes=4- " + kDate},
     "b10 w4 e ~ b10 w10 e"},
    {"a date within the answer's second: Range alone, the part of the same total taken",
     {CutAt(Dated(kDate), 4), Whole(Dated(kDate))},
     "",
     kBody,
     {kPlain, "bytes=4-"},
     "b10 w4 e ~ b10 w10 e"},
    {"a date without the answer's: Range alone",
     {CutAt(Dated(""), 4), Whole(Dated(""))},
     "",
     kBody,
     {kPlain, "bytes=4-"},
     "b10 w4 e ~ b10 w10 e"},
    {"a date later than the answer's: Range alone",
     {CutAt(Dated("Sat, 01 Jun 2024 09:59:59 GMT"), 4), Whole(Dated("Sat, 01 Jun 2024 09:59:59 GMT"))},
     "",
     kBody,
     {kPlain, "bytes=4-"},
     "b10 w4 e ~ b10 w10 e"},
    {"a date that is no HTTP-date: Range alone",
     {CutAt(Dated("yesterday"), 4), Whole(Dated("yesterday"))},
     "",
     kBody,
     {kPlain, "bytes=4-"},
     "b10 w4 e ~ b10 w10 e"},
    // Without If-Range only the total tells another version: a part of another is refused.
    {"Range alone, a part of another total: a failed attempt, then a plain request",
     {CutAt(Dated(kDate), 4), Respond(Partial("bytes 4-11/12", "456789ab", "")), Whole(Dated(kDate))},
     "",
     kBody,
     {kPlain, "bytes=4-", kPlain},
     "b10 w4 e ~ ~ b10 w10 e"},
    // The plain request takes a 200 alone.
    {"a part answering the plain request ends the download",
     {Respond(Partial("bytes 0-9/10", kBody)), Whole(kPackage)},
     "EIdHTTPProtocolException",
     "",
     {kPlain},
     ""},
    {"a part answering the plain request after a drop ends the download",
     {CutAt(kPackage, 4),
      {AwaitRequest(),
       Send(AnswerWithLength("HTTP/1.1 416 Range Not Satisfiable", "", {"Content-Range: bytes */10"})),
       AwaitRequest(), Send(Partial("bytes 4-9/10", "456789"))}},
     "EIdHTTPProtocolException",
     "0123",
     {kPlain, kRangeFrom4, kPlain},
     "b10 w4 e ~"},
    {"no content answering the plain request ends the download",
     {Respond(Answer("HTTP/1.1 204 No Content", {})), Whole(kPackage)},
     "EIdHTTPProtocolException",
     "",
     {kPlain},
     ""},
    {"a 404 after a drop ends the download at once",
     {CutAt(kPackage, 4), Respond(AnswerWithLength("HTTP/1.1 404 Not Found", "gone")), Whole(kPackage)},
     "EIdHTTPProtocolException",
     "0123",
     {kPlain, kRangeFrom4},
     "b10 w4 e ~"},
    {"a 501 is no reason to try again",
     {Respond(AnswerWithLength("HTTP/1.1 501 Not Implemented", "")), Whole(kPackage)},
     "EIdHTTPProtocolException",
     "",
     {kPlain},
     ""},
    {"an answer that is not HTTP is no reason to try again",
     {Respond(Answer("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}, "zz\r\n")), Whole(kPackage)},
     "EIdInvalidResponse",
     "",
     {kPlain},
     "b0 w4 e"},
};

class ResumeTest : public testing::TestWithParam<ResumeCase> {};

TEST_P(ResumeTest, RequestsBodyAndEvents) {
    const ResumeCase& c = GetParam();
    const Outcome outcome = Download(c.scripts);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.body, c.body);
    EXPECT_EQ(outcome.asks, c.asks);
    EXPECT_EQ(outcome.events, c.events);
}

// Names keep letters and digits and turn the rest into underscores, as GoogleTest demands, so two
// rows must differ in more than punctuation.
INSTANTIATE_TEST_SUITE_P(ResumingDownload, ResumeTest, testing::ValuesIn(kResumeCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// When nothing drops, the download is the plain Get: the same request bytes and the same events, the
// redirect's body and the cookie included.
TEST(ResumingDownloadTest, WithoutADropItIsThePlainGet) {
    const std::string package(100000, 'p');
    // Builds the scripts anew for each run. Redirect and package share one script, so both runs
    // must keep the connection for the second request.
    const auto scripts = [&] {
        return std::vector<ConnectionScript>{
            {AwaitRequest(),
             Send(AnswerWithLength("HTTP/1.1 302 Found", "moved", {"Location: /b.zip", "Set-Cookie: s=1"})),
             AwaitRequest(), Send(AnswerWithLength("HTTP/1.1 200 OK", package, {"ETag: \"v1\""}))}};
    };
    const auto run = [&](bool resuming) {
        ScriptedServer server(scripts());
        TIdHTTP http(TestSettings());
        ResumeSettings settings = QuickWaits();
        Recorder recorder(http, settings);
        TMemoryStream destination;
        if (resuming)
            DownloadResuming(http, server.Url("/a.zip"), destination, settings);
        else
            http.Get(server.Url("/a.zip"), destination);
        EXPECT_EQ(destination.Data(), package);
        std::vector<std::string> requests = server.Requests();
        // The port differs between the runs and would spoil the comparison. A request without this
        // Host header makes find return npos, and replace then throws, which fails the test.
        const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port());
        for (std::string& request : requests) // each run has a server, at a port of its own
            request.replace(request.find(host), host.size(), "Host: SERVER");
        return std::make_pair(requests, recorder.Joined());
    };
    const auto plain = run(false);
    const auto resuming = run(true);
    EXPECT_EQ(resuming.first, plain.first);
    EXPECT_EQ(resuming.second, plain.second);
    // Keeps the comparisons above from passing on two empty lists: the redirect must have led to a
    // second request.
    EXPECT_EQ(resuming.first.size(), 2u);
}

// The request for the rest is the plain request with Range and If-Range after its fixed headers.
TEST(ResumingDownloadTest, RangeAndIfRangeFollowTheFixedHeaders) {
    ScriptedServer server({CutAt(kPackage, 4), Whole(kPackage)});
    TIdHTTP http(TestSettings());
    TMemoryStream destination;
    DownloadResuming(http, server.Url("/Cliente.zip"), destination, QuickWaits());
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Dropping the last 2 characters removes the CR LF of the blank line; the two new headers
    // follow the last fixed one, and a new blank line closes the head.
    EXPECT_EQ(requests[1],
              requests[0].substr(0, requests[0].size() - 2) + "Range: bytes=4-\r\nIf-Range: \"v1\"\r\n\r\n");
}

// The largest package size holds for the whole package: a part that goes on from the bytes already
// there counts with them.
TEST(ResumingDownloadTest, LargestSizeCountsTheBytesAlreadyThere) {
    // A first answer of unknown length, cut after 6 bytes; the rest is 6 more.
    const auto scripts = [] {
        // The connection closes after a full chunk of 6 bytes but before the last chunk, so the
        // body counts as incomplete and its total stays unknown.
        return std::vector<ConnectionScript>{
            {AwaitRequest(),
             Send(Answer("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked", "ETag: \"v1\""},
                         "6\r\n012345\r\n")),
             CloseConnection()},
            Respond(Partial("bytes 6-11/12", "6789ab"))};
    };
    // 6 bytes held and 6 in the part make 12, which a limit of 12 admits and 11 does not. With 11
    // the part is refused before any of it is written, and no further request follows.
    for (const std::int64_t largest : {12, 11}) {
        SCOPED_TRACE(largest);
        const Outcome outcome = Download(scripts(), largest);
        EXPECT_EQ(outcome.asks, (std::vector<std::string>{kPlain, "bytes=6- \"v1\""}));
        EXPECT_EQ(outcome.error, largest == 12 ? "" : "EIdBodyTooLarge");
        EXPECT_EQ(outcome.body, largest == 12 ? "0123456789ab" : "012345");
    }
}

// Between attempts the window is served and told how long the wait has to go; whatever the window's
// turn raises (the close button ends the program) ends the download at once.
TEST(ResumingDownloadTest, WaitServesTheWindowCountsDownAndEndsWithIt) {
    ScriptedServer server({CutAt(kPackage, 4), Whole(kPackage)});
    TIdHTTP http(TestSettings());
    ResumeSettings settings;
    // Told in seconds rounded up, and once for each number: 1500 ms is shown as 2, then 1 when a
    // second is left.
    settings.waits = {1500ms};
    Recorder recorder(http, settings);
    std::vector<int> shown;
    settings.onWaiting = [&](int seconds) { shown.push_back(seconds); };
    TMemoryStream destination;
    DownloadResuming(http, server.Url("/Cliente.zip"), destination, settings);
    EXPECT_EQ(destination.Data(), kBody);
    EXPECT_EQ(shown, (std::vector<int>{2, 1}));
    // A lower bound, since the exact number of turns depends on the machine's timing.
    EXPECT_GE(recorder.served, 10) << "served every few milliseconds over the wait";

    ScriptedServer closing({CutAt(kPackage, 4), Whole(kPackage)});
    bool waiting = false;
    settings.onWaiting = [&](int) { waiting = true; };
    // The window also gets turns while blocks arrive, so it raises only after onWaiting has set
    // the flag. Otherwise the first attempt would end before its 4 bytes were in and no wait would
    // be tested.
    recorder.antiFreeze.ServeWindow = [&] {
        if (waiting) throw std::runtime_error("closed");
    };
    TMemoryStream other;
    EXPECT_THROW(DownloadResuming(http, closing.Url("/Cliente.zip"), other, settings), std::runtime_error);
    // The second script is still there to be asked, so a single request proves that the download
    // did not go on after the exception.
    EXPECT_EQ(closing.Requests().size(), 1u);
    EXPECT_EQ(other.Data(), "0123");
}

// The waits start over only once the attempts since they last did have brought kNewBytesForFreshWaits
// bytes beyond the furthest point reached, and kMaxDownloadAttempts attempts end the download however
// they went.
TEST(ResumingDownloadTest, NewBytesStartTheWaitsOverAndAttemptsAreBounded) {
    constexpr std::int64_t kFresh = kNewBytesForFreshWaits;
    struct Case {
        const char* name;
        std::int64_t step; // the bytes each attempt brings before its connection is cut
        int cuts;          // attempts cut; the next one brings the rest
        const char* error; // "" when the download completes
        int attempts;
    };
    // Nine cuts need more than the five waits, so the first two rows complete only because the
    // waits start over. A byte short, two attempts together bring 2 * kFresh - 2, which is enough.
    // At an eighth each, six attempts bring 6/8 of kFresh, so the waits run out. In the last row
    // the waits keep starting over and the bound on attempts ends the download instead.
    const Case cases[] = {
        {"the new bytes of each attempt start the waits over", kFresh, 9, "", 10},
        {"a byte short, over two attempts", kFresh - 1, 9, "", 10},
        {"an eighth each: the waits run out before", kFresh / 8, 9, "EIdBodyIncomplete", 6},
        {"new bytes every time, until the last attempt", kFresh, kMaxDownloadAttempts + 5,
         "EIdBodyIncomplete", kMaxDownloadAttempts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body;
        // Ten bytes beyond the last cut are left for the final attempt. The letters repeat every
        // 23 bytes, which shares no factor with a power of two, so bytes written a block too far
        // would not match.
        for (std::int64_t i = 0; i < c.step * c.cuts + 10; ++i)
            body += static_cast<char>('a' + i % 23);
        const auto package = Package(body);
        std::vector<ConnectionScript> scripts;
        // Cut i lies at step * i, so an attempt that goes on from the previous cut brings exactly
        // step new bytes.
        for (int i = 1; i <= c.cuts; ++i)
            scripts.push_back(CutAt(package, c.step * i));
        scripts.push_back(Whole(package));
        const Outcome outcome = Download(scripts);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.asks.size(), static_cast<std::size_t>(c.attempts));
        // After a failure the last attempt was cut as well, so the destination holds step bytes
        // for each attempt: six of them at an eighth of kFresh hold 6/8 of it.
        const std::int64_t held = *c.error ? c.step * c.attempts : static_cast<std::int64_t>(body.size());
        EXPECT_EQ(outcome.body, body.substr(0, static_cast<std::size_t>(held)));
    }
}

TEST(ResumingDownloadTest, ProgramWaits) {
    // The number of waits matters as much as their lengths: the expectations above rest on five
    // waits, and thus six attempts. They add up to 23 seconds.
    EXPECT_EQ(ResumeSettings().waits, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 8s}));
}

TEST(HttpDateTest, ReadsTheThreeFormsOfRfc9110AndNothingElse) {
    constexpr std::int64_t kNovember1994 = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT
    constexpr std::int64_t kJune2024 = 1717236000;    // Sat, 01 Jun 2024 10:00:00 GMT
    // Missing seconds mean that the text is refused. Months are matched with their case, and the
    // first form needs a two-digit day. In the form that ends with the year, the day takes two
    // characters, so a padding blank or a zero is accepted while a single digit after one blank is
    // not. 08:49:60 lies 23 seconds after 08:49:37.
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kNovember1994},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kNovember1994}, // 2094 lies more than 50 years ahead
        {"Saturday, 01-Jun-24 10:00:00 GMT", kJune2024},
        {"Sun Nov  6 08:49:37 1994", kNovember1994},
        {"Sat Jun 01 10:00:00 2024", kJune2024},
        {" Sun, 06 Nov 1994 08:49:37 GMT ", kNovember1994},
        {"Sun, 06 Nov 1994 08:49:60 GMT", kNovember1994 + 23}, // a leap second
        {"Sat, 29 Feb 2020 00:00:00 GMT", 1582934400},
        {"Mon, 29 Feb 2021 00:00:00 GMT", std::nullopt},
        {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
        {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT+1", std::nullopt},
        {"Sun Nov 6 08:49:37 1994", std::nullopt},
        {"1994-11-06T08:49:37Z", std::nullopt},
        {"784111777", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // 2025 is the year against which two-digit years are read: 94 would be 2094, 69 years
        // ahead, and so becomes 1994, while 24 stays 2024. Passing it in keeps the result
        // independent of the day the test runs.
        EXPECT_EQ(ParseHttpDate(c.text, 2025), c.seconds);
    }
}

TEST(ContentRangeTest, SplitsOnlyWellFormedRanges) {
    struct Case {
        const char* value;
        bool valid;
        std::int64_t first, last;
        std::optional<std::int64_t> complete;
    };
    // last is inclusive, so 4-9 covers six bytes and must lie below the total: 9 of 10 is valid, 9
    // of 9 is not. A star for the total is accepted and leaves complete empty, but a star for the
    // range is refused. The unit is matched in any case, and blanks around the value are ignored.
    const Case cases[] = {
        {"bytes 4-9/10", true, 4, 9, 10},
        {"BYTES 0-0/1", true, 0, 0, 1},
        {" bytes 4-9/* ", true, 4, 9, std::nullopt},
        {"bytes 4-9/9", false, 0, 0, {}},  // the last byte past the end
        {"bytes 9-4/10", false, 0, 0, {}}, // backwards
        {"bytes */10", false, 0, 0, {}},   // unsatisfied
        {"items 4-9/10", false, 0, 0, {}},
        {"bytes 4-9", false, 0, 0, {}},
        {"bytes -4-9/10", false, 0, 0, {}},
        {"bytes 4-9/1x", false, 0, 0, {}},
        {"bytes 1234567890123456789-1234567890123456790/*", false, 0, 0, {}}, // beyond 18 digits
        {"", false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::optional<ContentRange> range = ParseContentRange(c.value);
        // An assertion that stops the test, because the lines below read through the optional.
        ASSERT_EQ(range.has_value(), c.valid);
        // The zeros in the refused rows are fillers and are not compared.
        if (!c.valid) continue;
        EXPECT_EQ(range->first, c.first);
        EXPECT_EQ(range->last, c.last);
        EXPECT_EQ(range->complete, c.complete);
    }
}

} // namespace
