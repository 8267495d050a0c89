// The client through the proxy the environment names, natively (the environment as curl reads it), against
// the scripted server standing in for the proxy: the request in absolute form for http, a CONNECT tunnel
// and TLS to the server, with its name checked, for https; a proxy that asks for a password; the resumed
// download and the redirect rules through it. Under Wine the same runs against squid with the user's
// Internet settings (tests/tools/fetch_network_e2e.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/file/file_stream.h"
#include "core/http/http_client.h"
#include "core/http/http_errors.h"
#include "core/http/resuming_download.h"
#include "tests/core/http/test_server.h"

using namespace http;
using namespace httptest;

namespace {

const std::string kHead = "Cache-control: no-cache\r\n";
const std::string kTail =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0\r\n";
const std::string kConnected = "HTTP/1.1 200 Connection established\r\n\r\n";

// The proxy variables for one test, as a shell would set them; each test begins without any.
class ProxyEnvironment {
public:
    ProxyEnvironment() { Clear(); }
    ~ProxyEnvironment() { Clear(); }
    void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

private:
    static void Clear() {
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            ::unsetenv(name);
    }
};

HttpSettings TestSettings() {
    HttpSettings settings = ProgramHttpSettings();
    settings.ConnectTimeout = 2000;
    settings.ReadTimeout = 2000;
    return settings;
}

std::string Fetch(TIdHTTP& http, const std::string& url) {
    TMemoryStream body;
    http.Get(url, body);
    return body.TakeData();
}

TEST(ProxyRoutesTest, HttpGoesToTheProxyInAbsoluteFormWithTheUsualHeaders) {
    ProxyEnvironment environment;
    ScriptedServer proxy({{AwaitRequest(), Send(AnswerWithLength("HTTP/1.1 200 OK", "via proxy")),
                           AwaitRequest(), Send(AnswerWithLength("HTTP/1.1 200 OK", "again"))}});
    environment.Set("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port()));
    TIdHTTP http(TestSettings());
    EXPECT_EQ(Fetch(http, "http://downloads.valdera.test:8080/Cliente.zip"), "via proxy");
    // The kept connection to the proxy carries the next request for the same server.
    EXPECT_EQ(Fetch(http, "http://downloads.valdera.test:8080/Cliente2.zip"), "again");
    EXPECT_EQ(proxy.Connections(), 1);
    const std::vector<std::string> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "GET http://downloads.valdera.test:8080/Cliente.zip HTTP/1.1\r\n" + kHead +
                               "Host: downloads.valdera.test:8080\r\n" + kTail + "\r\n");
}

TEST(ProxyRoutesTest, HttpsTunnelsThroughConnectAndChecksTheServersName) {
    struct Case {
        const char* name;
        const char* certificate;
        const char* error;
    };
    const Case cases[] = {
        {"the server's own certificate", "localhost", ""},
        {"another host's certificate", "other-host", "EIdTlsWrongHost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyEnvironment environment;
        ScriptedServer proxy({{AwaitRequest(), Send(kConnected), StartTls(c.certificate), AwaitRequest(),
                               Send(AnswerWithLength("HTTP/1.1 200 OK", "secret"))}});
        environment.Set("HTTPS_PROXY", "127.0.0.1:" + std::to_string(proxy.Port()));
        TIdHTTP http(TestSettings());
        http.RootCertFile = TestRoot();
        std::string error;
        std::string body;
        try {
            body = Fetch(http, "https://localhost:18999/Cliente.zip");
        } catch (const EIdException& failure) {
            error = failure.ClassName();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(body, *c.error ? "" : "secret");
        const std::vector<std::string> requests = proxy.Requests();
        ASSERT_FALSE(requests.empty());
        // The proxy sees the tunnel asked for, with Host alone; the request itself goes inside the tunnel.
        EXPECT_EQ(requests[0], "CONNECT localhost:18999 HTTP/1.1\r\nHost: localhost:18999\r\n\r\n");
        if (!*c.error) {
            EXPECT_EQ(requests[1],
                      "GET /Cliente.zip HTTP/1.1\r\n" + kHead + "Host: localhost:18999\r\n" + kTail + "\r\n");
        }
    }
}

TEST(ProxyRoutesTest, AProxyThatAsksForAPasswordOrRefusesEndsTheRequest) {
    const std::string askBasic = AnswerWithLength("HTTP/1.1 407 Proxy Authentication Required", "who?",
                                                  {"Proxy-Authenticate: Basic realm=\"lan\""});
    const std::string askNtlm =
        AnswerWithLength("HTTP/1.1 407 Proxy Authentication Required", "who?", {"Proxy-Authenticate: NTLM"});
    struct Case {
        const char* name;
        const char* url;
        std::string answer;
        const char* error;
    };
    const Case cases[] = {
        {"http, Basic", "http://downloads.valdera.test/Cliente.zip", askBasic,
         "EIdProxyAuthenticationRequired"},
        // Natively there are no logged-on user's credentials to answer NTLM with.
        {"http, NTLM", "http://downloads.valdera.test/Cliente.zip", askNtlm,
         "EIdProxyAuthenticationRequired"},
        {"CONNECT, Basic", "https://localhost:18999/Cliente.zip", askBasic, "EIdProxyAuthenticationRequired"},
        {"CONNECT refused", "https://localhost:18999/Cliente.zip",
         AnswerWithLength("HTTP/1.1 403 Forbidden", "no"), "EIdHTTPProtocolException"},
        {"CONNECT to a server the proxy cannot reach", "https://localhost:18999/Cliente.zip",
         AnswerWithLength("HTTP/1.1 502 Bad Gateway", ""), "EIdHTTPProtocolException"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyEnvironment environment;
        ScriptedServer proxy({{AwaitRequest(), Send(c.answer)}});
        environment.Set("all_proxy", "127.0.0.1:" + std::to_string(proxy.Port()));
        TIdHTTP http(TestSettings());
        http.RootCertFile = TestRoot();
        std::string error;
        try {
            Fetch(http, c.url);
        } catch (const EIdException& failure) {
            error = failure.ClassName();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(proxy.Requests().size(), 1u) << "asked once, never with a password";
    }
}

TEST(ProxyRoutesTest, NoProxyAndHostsOfItsListGoDirect) {
    ProxyEnvironment environment;
    ScriptedServer server({{AwaitRequest(), Send(AnswerWithLength("HTTP/1.1 200 OK", "direct"))}});
    environment.Set("http_proxy", "127.0.0.1:1"); // nothing listens there
    environment.Set("no_proxy", "example.com, 127.0.0.0/8");
    TIdHTTP http(TestSettings());
    EXPECT_EQ(Fetch(http, server.Url("/Cliente.zip")), "direct");
    EXPECT_EQ(server.Requests()[0].rfind("GET /Cliente.zip HTTP/1.1\r\n", 0), 0u);
}

// A dropped package is asked for again through the proxy, for the rest, and a redirect to another server
// goes through the proxy too.
TEST(ProxyRoutesTest, ResumeAndRedirectsHoldThroughTheProxy) {
    ProxyEnvironment environment;
    auto package = std::make_shared<Resource>(Resource{std::string(200000, 'p'), "\"v1\""});
    // Each server gets a connection of its own, to the proxy.
    ScriptedServer proxy({
        {AwaitRequest(),
         Send(AnswerWithLength("HTTP/1.1 301 Moved", "", {"Location: http://mirror.test/C.zip"}))},
        {AwaitRequest(), Serve(package, 100000), Pause(100), ResetConnection()},
        {AwaitRequest(), Serve(package)},
    });
    environment.Set("http_proxy", "127.0.0.1:" + std::to_string(proxy.Port()));
    TIdHTTP http(TestSettings());
    TMemoryStream destination;
    ResumeSettings resume;
    resume.waits = {std::chrono::milliseconds(10)};
    DownloadResuming(http, "http://origin.test/Cliente.zip", destination, resume);
    EXPECT_EQ(destination.Data(), package->body);
    const std::vector<std::string> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].rfind("GET http://origin.test/Cliente.zip HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(requests[1].rfind("GET http://mirror.test/C.zip HTTP/1.1\r\n", 0), 0u);
    // The resume asks again from the URL it was given, whose redirect the proxy's stand-in skips here.
    EXPECT_EQ(requests[2].rfind("GET http://origin.test/Cliente.zip HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(requests[2].find("\r\nRange: bytes=100000-\r\nIf-Range: \"v1\"\r\n"), std::string::npos);
}

} // namespace
