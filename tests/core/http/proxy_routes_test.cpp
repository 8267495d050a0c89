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
#include "core/http/limits.h"
#include "core/http/proxy_credentials.h"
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

// Stands in for the system's single sign-on, which natively there is none of: answers Negotiate and NTLM as
// their handshakes go, its first token to the bare challenge and the next to the proxy's token.
class SingleSignOnStandIn final : public ProxyCredentials {
public:
    std::optional<std::string> Answer(const ResponseHead& head) override {
        for (const std::string& challenge : head.FindAll("Proxy-Authenticate")) {
            const std::string scheme = challenge.substr(0, challenge.find(' '));
            if (scheme != "Negotiate" && scheme != "NTLM") continue;
            if (challenge == scheme) return scheme + " first";
            return scheme + " answer-to-" + challenge.substr(scheme.size() + 1);
        }
        return std::nullopt;
    }
};

// A plain request through a proxy that asks for the logged-on user's credentials is asked again on the
// same connection, with each step of the handshake the system gives, as a tunnel's CONNECT is; what needs a
// password typed in, a proxy that closes, and a handshake without end end the request.
TEST(ProxyRoutesTest, PlainRequestsAnswerTheProxysSingleSignOnOnTheSameConnection) {
    const auto ask = [](const std::string& challenge, std::vector<std::string> more = {}) {
        more.push_back("Proxy-Authenticate: " + challenge);
        return AnswerWithLength("HTTP/1.1 407 Proxy Authentication Required", "who?", more);
    };
    const std::string ok = AnswerWithLength("HTTP/1.1 200 OK", "package");
    struct Case {
        const char* name;
        ConnectionScript script;
        const char* error;
        std::vector<std::string> authorizations; // of each request the proxy saw, "" for none
    };
    const Case cases[] = {
        {"NTLM, two steps",
         {AwaitRequest(), Send(ask("NTLM")), AwaitRequest(), Send(ask("NTLM challenge")), AwaitRequest(),
          Send(ok)},
         "",
         {"", "NTLM first", "NTLM answer-to-challenge"}},
        {"Negotiate, one step",
         {AwaitRequest(), Send(ask("Negotiate")), AwaitRequest(), Send(ok)},
         "",
         {"", "Negotiate first"}},
        {"Basic needs a password",
         {AwaitRequest(), Send(ask("Basic realm=\"lan\""))},
         "EIdProxyAuthenticationRequired",
         {""}},
        {"a proxy that closes after its 407",
         {AwaitRequest(), Send(ask("NTLM", {"Connection: close"}))},
         "EIdProxyAuthenticationRequired",
         {""}},
        {"a handshake without end",
         {AwaitRequest(), Send(ask("NTLM")), AwaitRequest(), Send(ask("NTLM more")), AwaitRequest(),
          Send(ask("NTLM more")), AwaitRequest(), Send(ask("NTLM more")), AwaitRequest(), Send(ok)},
         "EIdProxyAuthenticationRequired",
         {"", "NTLM first", "NTLM answer-to-more", "NTLM answer-to-more"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyEnvironment environment;
        ScriptedServer proxy({c.script});
        environment.Set("http_proxy", "127.0.0.1:" + std::to_string(proxy.Port()));
        TIdHTTP http(TestSettings());
        std::vector<std::string> asked;
        http.ProxyCredentialsFor = [&](const std::string& proxyHost) {
            asked.push_back(proxyHost);
            return std::make_unique<SingleSignOnStandIn>();
        };
        std::string error;
        std::string body;
        try {
            body = Fetch(http, "http://downloads.valdera.test/Cliente.zip");
        } catch (const EIdException& failure) {
            error = failure.ClassName();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(body, *c.error ? "" : "package");
        EXPECT_EQ(proxy.Connections(), 1);
        EXPECT_EQ(asked, std::vector<std::string>{"127.0.0.1"})
            << "one handshake, for the connection's proxy";
        // Each question is the first one's bytes, with the step of the handshake last.
        const std::string first = "GET http://downloads.valdera.test/Cliente.zip HTTP/1.1\r\n" + kHead +
                                  "Host: downloads.valdera.test\r\n" + kTail;
        std::vector<std::string> expected;
        for (const std::string& authorization : c.authorizations)
            expected.push_back(
                first + (authorization.empty() ? "" : "Proxy-Authorization: " + authorization + "\r\n") +
                "\r\n");
        EXPECT_EQ(proxy.Requests(), expected);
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
