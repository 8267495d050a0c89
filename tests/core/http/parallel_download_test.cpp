// A large package over several connections, through the client as the installer drives it: the scripted
// server caps each answer's rate, as a long lossy link caps each connection, so that the further
// connections ask for their parts while the first one still reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/file/stream.h"
#include "core/http/http_client.h"
#include "core/http/limits.h"
#include "core/http/resuming_download.h"
#include "core/http/text.h"
#include "tests/core/http/test_server.h"

using namespace http;
using namespace httptest;
using namespace std::chrono_literals;

namespace {

constexpr int kConnections = 4;
// Bytes a second in each answer: the package takes about two seconds over one connection.
constexpr std::int64_t kRate = 5 << 20;
const std::string kTag = "\"v1\"";

std::string RandomBytes(std::size_t size) {
    std::mt19937 random(27);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

const std::string& LargeBody() {
    static const std::string body =
        RandomBytes(static_cast<std::size_t>(kSeveralConnectionsFrom + (1 << 20)));
    return body;
}

std::shared_ptr<const Resource> Large(const std::function<void(Resource&)>& change = {}) {
    Resource resource{LargeBody(), kTag};
    resource.rate = kRate;
    if (change) change(resource);
    return std::make_shared<const Resource>(std::move(resource));
}

// A connection that answers every request it gets with the resource, as a kept connection does.
ConnectionScript Answers(const std::shared_ptr<const Resource>& resource) {
    ConnectionScript script;
    for (int i = 0; i < 8; ++i) {
        script.push_back(AwaitRequest());
        script.push_back(Serve(resource));
    }
    return script;
}

HttpSettings TestSettings() {
    HttpSettings settings = ProgramHttpSettings();
    settings.ConnectTimeout = 5000;
    settings.ReadTimeout = 5000;
    return settings;
}

ResumeSettings QuickWaits(int connections = kConnections) {
    ResumeSettings settings;
    for (auto& wait : settings.waits)
        wait = 1ms;
    settings.connections = connections;
    return settings;
}

std::optional<std::string> Header(const std::string& request, const std::string& name) {
    for (std::size_t start = request.find("\r\n"); start != std::string::npos;) {
        start += 2;
        const std::size_t end = request.find("\r\n", start);
        const std::string line = request.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && SameText(line.substr(0, colon), name))
            return Trim(line.substr(colon + 1));
        start = end;
    }
    return std::nullopt;
}

// The first byte of each closed range asked for, "bytes=N-M".
std::vector<std::int64_t> RangeStarts(const std::vector<std::string>& requests) {
    std::vector<std::int64_t> starts;
    for (const std::string& request : requests) {
        const std::optional<std::string> range = Header(request, "Range");
        if (range && range->find('-') + 1 < range->size()) starts.push_back(std::stoll(range->substr(6)));
    }
    return starts;
}

struct Outcome {
    std::string bytes;
    std::vector<std::string> requests;
    int connections = 0;
    std::int64_t lastHeld = 0;
    bool heldWentDown = false;
    std::int64_t announced = -1;
};

Outcome Fetch(std::vector<ConnectionScript> scripts, const ResumeSettings& settings = QuickWaits()) {
    ScriptedServer server(std::move(scripts));
    TIdHTTP http(TestSettings());
    Outcome outcome;
    http.OnWorkBegin = [&](TIdHTTP&, TWorkMode, std::int64_t max) { outcome.announced = max; };
    http.OnWork = [&](TIdHTTP&, TWorkMode, std::int64_t count) {
        outcome.heldWentDown = outcome.heldWentDown || count < outcome.lastHeld;
        outcome.lastHeld = count;
    };
    TMemoryStream stream;
    DownloadResuming(http, server.Url("/Cliente.zip"), stream, settings);
    outcome.bytes = stream.TakeData();
    outcome.requests = server.Requests();
    outcome.connections = server.Connections();
    return outcome;
}

TEST(ParallelDownload, PartsOverSeveralConnectionsMakeThePackage) {
    const std::int64_t length = static_cast<std::int64_t>(LargeBody().size());
    const struct {
        const char* what;
        ConnectionScript second; // the script of the first further connection
        bool refused;            // its range is refused: no connection opened after it
    } cases[] = {
        {"ranges answered right", Answers(Large()), false},
        {"answered with 200 and the whole package", Answers(Large([](Resource& r) { r.ranges = false; })),
         true},
        {"answered with another range", Answers(Large([](Resource& r) { r.ignoresRangeEnd = true; })), true},
        {"answered with another validator", Answers(Large([](Resource& r) {
             r.entityTag = "\"v2\"";
             r.ifRange = false;
         })),
         true},
        {"cut midway", {AwaitRequest(), ServeCut(Large(), 300000), CloseConnection()}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ConnectionScript> scripts{Answers(Large()), c.second};
        for (int i = 0; i < 6; ++i)
            scripts.push_back(Answers(Large()));
        const Outcome outcome = Fetch(scripts);
        EXPECT_TRUE(outcome.bytes == LargeBody())
            << "the package's bytes, " << outcome.bytes.size() << " of them";
        EXPECT_EQ(outcome.announced, length);
        EXPECT_EQ(outcome.lastHeld, length);
        EXPECT_FALSE(outcome.heldWentDown) << "the bytes held never go down";

        ASSERT_FALSE(outcome.requests.empty());
        EXPECT_EQ(Header(outcome.requests[0], "Range"), std::nullopt) << "the first request is the plain one";
        const std::vector<std::int64_t> starts = RangeStarts(outcome.requests);
        EXPECT_GE(starts.size(), 2u) << "further connections ask for parts";
        for (std::size_t i = 1; i < outcome.requests.size(); ++i)
            EXPECT_EQ(Header(outcome.requests[i], "If-Range"), kTag);
        EXPECT_LE(outcome.connections, 2 * kConnections);
        if (c.refused) {
            EXPECT_LE(outcome.connections, kConnections) << "no connection opened after the refusal";
        }
        if (std::string(c.what) == "cut midway") {
            // The part is asked for again from where it stopped.
            EXPECT_TRUE(std::any_of(starts.begin(), starts.end(), [&](std::int64_t start) {
                return std::find(starts.begin(), starts.end(), start - 300000) != starts.end();
            })) << "a part asked for again from the byte where it was cut";
        }
    }
}

#ifndef _WIN32
// Over TLS every connection makes its own handshake, with the client's one set of credentials and roots.
TEST(ParallelDownload, OverTlsEachConnectionHasItsOwnHandshake) {
    ConnectionScript secure = Answers(Large());
    secure.insert(secure.begin(), StartTls());
    ScriptedServer server(std::vector<ConnectionScript>(2 * kConnections, secure));
    TIdHTTP http(TestSettings());
    http.RootCertFile = TestRoot();
    TMemoryStream stream;
    DownloadResuming(http, server.SecureUrl("/Cliente.zip"), stream, QuickWaits());
    EXPECT_TRUE(stream.Data() == LargeBody());
    EXPECT_GE(RangeStarts(server.Requests()).size(), 2u);
    EXPECT_GE(server.Connections(), 3);
}
#endif

// Where several connections would not help or cannot be trusted, the package is one request, as before.
TEST(ParallelDownload, OneRequestWhereSeveralConnectionsDoNotApply) {
    const struct {
        const char* what;
        std::shared_ptr<const Resource> package;
        int connections;
    } cases[] = {
        {"a package under the size",
         std::make_shared<const Resource>(Resource{LargeBody().substr(0, kSeveralConnectionsFrom - 1), kTag}),
         kConnections},
        {"a server without ranges", Large([](Resource& r) { r.ranges = false; }), kConnections},
        {"a weak entity tag", Large([](Resource& r) { r.entityTag = "W/\"v1\""; }), kConnections},
        {"a build of one connection", Large(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = Fetch({Answers(c.package), Answers(c.package)}, QuickWaits(c.connections));
        EXPECT_TRUE(outcome.bytes == c.package->body);
        ASSERT_EQ(outcome.requests.size(), 1u);
        EXPECT_EQ(Header(outcome.requests[0], "Range"), std::nullopt);
        EXPECT_EQ(outcome.connections, 1);
    }
}

} // namespace
