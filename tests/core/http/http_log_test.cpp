// The client's events as the run's log writes them: what a support person needs to tell one failure from
// another, and never what must stay private (cookies, credentials).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "base/log_sink.h"
#include "core/file/stream.h"
#include "core/http/http_client.h"
#include "core/http/http_errors.h"
#include "core/http/http_log.h"
#include "core/http/resuming_download.h"
#include "tests/core/http/test_server.h"

using namespace httptest;
using namespace std::chrono_literals;

namespace {

struct Lines final : LogSink {
    std::vector<std::string> lines;
    void Line(std::string_view text) noexcept override { lines.emplace_back(text); }
    std::string All() const {
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        return all;
    }
};

HttpSettings TestSettings() {
    HttpSettings settings = ProgramHttpSettings();
    settings.ConnectTimeout = 2000;
    settings.ReadTimeout = 1000;
    return settings;
}

struct Client {
    Lines sink;
    HttpLog log{sink, "download: "};
    TIdHTTP http{TestSettings()};
    Client() {
        http.Observer = &log;
#ifndef _WIN32
        http.RootCertFile = TestRoot();
#endif
    }
};

TEST(HttpLogTest, RequestsAndAnswersWithWhatTellsThemApartButNoCookie) {
    ScriptedServer server(
        {{AwaitRequest(),
          Send(AnswerWithLength(
              "HTTP/1.1 302 Found", "",
              {"Location: /pacotes/Cliente3.zip", "Set-Cookie: sid=S3CR3T; Path=/", "Server: test"})),
          AwaitRequest(),
          Send(AnswerWithLength("HTTP/1.1 200 OK", "package", {"ETag: \"v7\"", "X-Other: 1"})),
          AwaitRequest(), Send(AnswerWithLength("HTTP/1.1 404 Not Found", "gone"))}});
    Client client;
    TMemoryStream file;
    client.http.Get(server.Url("/Cliente3.zip"), file);
    EXPECT_THROW(client.http.Get(server.Url("/Cliente2.zip")), EIdHTTPProtocolException);

    ASSERT_EQ(server.Requests().size(), 3u);
    EXPECT_NE(server.Requests()[1].find("Cookie: sid=S3CR3T"), std::string::npos) << "the client sends it";
    const std::string base = server.Url("");
    EXPECT_EQ(client.sink.lines,
              (std::vector<std::string>{
                  "download: GET " + base + "/Cliente3.zip",
                  "download: HTTP/1.1 302 Found; Content-Length: 0; Location: /pacotes/Cliente3.zip",
                  "download: GET " + base + "/pacotes/Cliente3.zip",
                  "download: HTTP/1.1 200 OK; Content-Length: 7; ETag: \"v7\"",
                  "download: GET " + base + "/Cliente2.zip",
                  "download: HTTP/1.1 404 Not Found; Content-Length: 4",
              }));
    EXPECT_EQ(client.sink.All().find("S3CR3T"), std::string::npos) << "never a cookie's value";
}

TEST(HttpLogTest, EachWaitBeforeAskingAgainWithItsCauseAndTheRangeThatFollows) {
    const auto package = std::make_shared<const Resource>(Resource{"0123456789", "\"v1\""});
    ScriptedServer server({{AwaitRequest(), Serve(package, 4), CloseConnection()},
                           {AwaitRequest(), Send(AnswerWithLength("HTTP/1.1 503 Service Unavailable", "")),
                            AwaitRequest(), Serve(package)}});
    Client client;
    ResumeSettings waits;
    waits.waits = {3ms, 5ms};
    TMemoryStream file;
    DownloadResuming(client.http, server.Url("/Cliente.zip"), file, waits);
    EXPECT_EQ(file.Data(), "0123456789");
    const std::string url = server.Url("/Cliente.zip");
    EXPECT_EQ(
        client.sink.lines,
        (std::vector<std::string>{
            "download: GET " + url,
            "download: HTTP/1.1 200 OK; Content-Length: 10; ETag: \"v1\"",
            "download: trying again in 3 ms after EIdBodyIncomplete: Connection closed after 4 of 10 bytes "
            "of the body.",
            "download: GET " + url,
            "download: HTTP/1.1 503 Service Unavailable; Content-Length: 0",
            "download: trying again in 5 ms after EIdHTTPProtocolException: HTTP/1.1 503 Service Unavailable",
            "download: GET " + url,
            "download: HTTP/1.1 206 Partial Content; Content-Length: 6; Content-Range: bytes 4-9/10; ETag: "
            "\"v1\"",
        }))
        << client.sink.All();
}

TEST(HttpLogTest, UrlsLoseTheirUserAndPassword) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://player:segredo@downloads.example/Cliente.zip", "http://downloads.example/Cliente.zip"},
        {"https://token@downloads.example:8443/", "https://downloads.example:8443/"},
        {"http://proxy.lan:3128", "http://proxy.lan:3128"},
        {"http://downloads.example/a@b.zip", "http://downloads.example/a@b.zip"},
        {"http://downloads.example?mail=a@b", "http://downloads.example?mail=a@b"},
        {"/pacotes/a@b.zip", "/pacotes/a@b.zip"},
        {"proxy.lan:3128", "proxy.lan:3128"},
    };
    for (const auto& [url, logged] : cases)
        EXPECT_EQ(UrlForLog(url), logged) << url;
}

#ifndef _WIN32
// Natively the scripted server speaks TLS (OpenSSL); Schannel's outcomes are checked under Wine by the
// installer's own log (tests/e2e).
TEST(HttpLogTest, TlsOutcomesNameTheProtocolOrTheSystemsVerdictAndTheCertificatesDates) {
    const std::string ok = AnswerWithLength("HTTP/1.1 200 OK", "x");
    ScriptedServer good({{StartTls("localhost"), AwaitRequest(), Send(ok)}});
    ScriptedServer expired({{StartTls("expired"), AwaitRequest(), Send(ok)}});
    Client client;
    client.http.Get(good.SecureUrl("/"));
    EXPECT_THROW(client.http.Get(expired.SecureUrl("/")), EIdTlsCertificateExpired);
    const std::vector<std::string>& lines = client.sink.lines;
    ASSERT_EQ(lines.size(), 5u) << client.sink.All();
    EXPECT_EQ(lines[0], "download: GET " + good.SecureUrl("/"));
    EXPECT_EQ(lines[1], "download: TLS with localhost: TLS 1.3, the certificate is valid");
    const std::string date = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC";
    EXPECT_TRUE(std::regex_match(
        lines[4],
        std::regex("download: TLS with localhost failed: EIdTlsCertificateExpired: TLS: the server's "
                   "certificate has expired or is not valid yet\\. \\(system: 0x0000000A "
                   "X509_V_ERR_CERT_HAS_EXPIRED\\); the certificate is valid from " +
                   date + " until " + date + ", and this computer's clock says " + date)))
        << lines[4];
    // Dates in this form compare as text: the certificate ended before the clock's now.
    const std::size_t until = lines[4].find(" until ") + 7;
    const std::size_t now = lines[4].find("clock says ") + 11;
    EXPECT_LT(lines[4].substr(until, 23), lines[4].substr(now, 23));
}
#endif

} // namespace
