// The client over TLS, natively (OpenSSL on both ends, the scripted server speaking TLS with the test
// certificates). The Windows half (Schannel) runs against a Python TLS server under Wine, through
// valdera-fetch (tests/tools/fetch_tls_e2e.py) and the installer (tests/e2e/https_e2e.py).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/http/http_client.h"
#include "core/http/http_errors.h"
#include "tests/core/http/test_server.h"

using namespace http;
using namespace httptest;

namespace {

HttpSettings TestSettings() {
    HttpSettings settings = ProgramHttpSettings();
    settings.ConnectTimeout = 2000;
    settings.ReadTimeout = 2000;
    return settings;
}

// A client that trusts the test root besides the system's roots.
struct Client {
    TIdHTTP http{TestSettings()};
    std::vector<std::string> events;
    int served = 0;
    TIdAntiFreeze antiFreeze;

    explicit Client(int idleTimeOut = 100) {
        http.RootCertFile = TestRoot();
        antiFreeze.IdleTimeOut = idleTimeOut;
        antiFreeze.ServeWindow = [this] { ++served; };
        http.AntiFreeze = &antiFreeze;
        http.OnWorkBegin = [this](TIdHTTP&, TWorkMode, std::int64_t max) {
            events.push_back("b" + std::to_string(max));
        };
        http.OnWork = [this](TIdHTTP&, TWorkMode, std::int64_t count) {
            events.push_back("w" + std::to_string(count));
        };
        http.OnWorkEnd = [this](TIdHTTP&, TWorkMode) { events.push_back("e"); };
    }

    // The class of the error the download ends with; empty when it ends well.
    std::string ErrorOfGet(const std::string& url, TStream& file) {
        try {
            http.Get(url, file);
        } catch (const EIdException& e) {
            return e.ClassName();
        }
        return "";
    }
};

ConnectionScript Respond(const std::string& answer) {
    return {AwaitRequest(), Send(answer)};
}

ConnectionScript SecureRespond(const std::string& answer, const std::string& certificate = "localhost") {
    return {StartTls(certificate), AwaitRequest(), Send(answer)};
}

// Every way a TLS set-up fails has its own error, raised before any request goes: the server sees no
// request, and nothing reaches the destination or the work events.
TEST(TlsConnectionTest, EachFailedSetUpHasItsOwnErrorAndNoRequestGoes) {
    struct Case {
        const char* name;
        ConnectionScript script;
        bool trustRoot;
        const char* error;
    };
    const std::string ok = AnswerWithLength("HTTP/1.1 200 OK", "package");
    const Case cases[] = {
        {"trusted", SecureRespond(ok), true, ""},
        {"root not given", SecureRespond(ok), false, "EIdTlsUntrustedCertificate"},
        {"issued by another root", SecureRespond(ok, "untrusted"), true, "EIdTlsUntrustedCertificate"},
        {"for another host", SecureRespond(ok, "other-host"), true, "EIdTlsWrongHost"},
        {"expired", SecureRespond(ok, "expired"), true, "EIdTlsCertificateExpired"},
        {"closed during the handshake",
         {AwaitBytes(), CloseConnection()},
         true,
         "EIdTlsClosedDuringHandshake"},
        {"reset during the handshake",
         {AwaitBytes(), ResetConnection()},
         true,
         "EIdTlsClosedDuringHandshake"},
        {"plain HTTP answers",
         {AwaitBytes(), Send("HTTP/1.1 400 Bad Request\r\n\r\n"), CloseConnection()},
         true,
         "EIdTlsHandshakeFailed"},
        {"silent", {AwaitBytes(), Pause(1000)}, true, "EIdReadTimeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.script});
        Client client;
        client.http.ReadTimeout = 500;
        if (!c.trustRoot) client.http.RootCertFile.clear();
        TMemoryStream file;
        EXPECT_EQ(client.ErrorOfGet(server.SecureUrl("/Cliente.zip"), file), c.error);
        if (*c.error) {
            EXPECT_EQ(server.Requests().size(), 0u);
            EXPECT_EQ(file.Data(), "");
            EXPECT_TRUE(client.events.empty());
        } else {
            EXPECT_EQ(file.Data(), "package");
        }
    }
}

TEST(TlsConnectionTest, ErrorTextsSayWhichFailure) {
    const std::pair<const char*, std::string> cases[] = {
        {"untrusted", "TLS: the server's certificate is not trusted (its chain leads to no trusted root)."},
        {"other-host", "TLS: the server's certificate is for another host name."},
        {"expired", "TLS: the server's certificate has expired or is not valid yet."},
    };
    for (const auto& [certificate, text] : cases) {
        ScriptedServer server({SecureRespond("", certificate)});
        Client client;
        try {
            client.http.Get(server.SecureUrl("/"));
            ADD_FAILURE() << certificate << ": no error";
        } catch (const EIdTlsError& error) {
            EXPECT_EQ(error.what(), text);
        }
    }
    ScriptedServer closing({{AwaitBytes(), CloseConnection()}});
    Client client;
    try {
        client.http.Get(closing.SecureUrl("/"));
        ADD_FAILURE() << "no error";
    } catch (const EIdTlsError& error) {
        EXPECT_STREQ(error.what(), "TLS: the server closed the connection during the handshake.");
    }
}

// Over TLS the end of a body without length is the server's close_notify: the TCP end alone can be
// forged by anyone on the way, so it cuts such a body; a body that carries its own end does not need it.
TEST(TlsConnectionTest, OnlyTheServersGoodbyeEndsABodyWithoutLength) {
    struct Case {
        const char* name;
        ConnectionScript script;
        const char* error;
        const char* body;
    };
    const std::string unframed = Answer("HTTP/1.1 200 OK", {}, "abc");
    const Case cases[] = {
        {"goodbye, then the end", {StartTls(), AwaitRequest(), Send(unframed), CloseConnection()}, "", "abc"},
        {"the end alone", {StartTls(), AwaitRequest(), Send(unframed), HangUp()}, "EIdBodyTruncated", "abc"},
        {"the end alone, over TLS 1.2",
         {StartTls12(), AwaitRequest(), Send(unframed), HangUp()},
         "EIdBodyTruncated",
         "abc"},
        {"reset",
         {StartTls(), AwaitRequest(), Send(unframed), Pause(100), ResetConnection()},
         "EIdSocketError",
         "abc"},
        {"a whole body of announced length, then the end alone",
         {StartTls(), AwaitRequest(), Send(AnswerWithLength("HTTP/1.1 200 OK", "abc")), HangUp()},
         "",
         "abc"},
        {"a body of announced length cut by the end alone",
         {StartTls(), AwaitRequest(), Send(Answer("HTTP/1.1 200 OK", {"Content-Length: 5"}, "abc")),
          HangUp()},
         "EIdBodyIncomplete",
         "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({c.script});
        Client client;
        TMemoryStream file;
        EXPECT_EQ(client.ErrorOfGet(server.SecureUrl("/Cliente.zip"), file), c.error);
        EXPECT_EQ(file.Data(), c.body);
    }
}

// A renegotiation would show a certificate after the one checked: the client refuses it, and the
// server's answer ends there. Without it the same server's answer comes whole.
TEST(TlsConnectionTest, ServersRenegotiationIsRefused) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n";
    for (const bool renegotiates : {false, true}) {
        SCOPED_TRACE(renegotiates ? "renegotiates" : "does not");
        ConnectionScript script = {StartTls12(), AwaitRequest(), Send(head + "abc"), Pause(100)};
        if (renegotiates) script.push_back(Renegotiate());
        script.push_back(Send("def"));
        ScriptedServer server({script});
        Client client;
        TMemoryStream file;
        if (renegotiates) {
            EXPECT_THROW(client.http.Get(server.SecureUrl("/Cliente.zip"), file), EIdTlsError);
            EXPECT_EQ(file.Data(), "abc");
        } else {
            client.http.Get(server.SecureUrl("/Cliente.zip"), file);
            EXPECT_EQ(file.Data(), "abcdef");
        }
    }
}

// The request over TLS is the request over plain HTTP, byte for byte.
TEST(TlsConnectionTest, RequestBytesAreThoseOfPlainHttp) {
    const std::string answer = AnswerWithLength("HTTP/1.1 200 OK", "x", {"Set-Cookie: sid=1; Path=/"});
    ScriptedServer plain({Respond(answer), Respond(AnswerWithLength("HTTP/1.1 200 OK", "zip"))});
    ScriptedServer secure({SecureRespond(answer), SecureRespond(AnswerWithLength("HTTP/1.1 200 OK", "zip"))});
    std::vector<std::string> requests[2];
    for (ScriptedServer* server : {&plain, &secure}) {
        Client client;
        const bool tls = server == &secure;
        const std::string base = "http://localhost:" + std::to_string(server->Port());
        client.http.Get(tls ? server->SecureUrl("/") : base + "/");
        client.http.Disconnect();
        TMemoryStream file;
        client.http.Get(tls ? server->SecureUrl("/Cliente.zip") : base + "/Cliente.zip", file,
                        {{"Range", "bytes=0-"}});
        EXPECT_EQ(file.Data(), "zip");
        // The two servers' ports differ: compared with the port taken out.
        const std::string port = std::to_string(server->Port());
        for (std::string request : server->Requests())
            requests[tls].push_back(request.replace(request.find(port), port.size(), "PORT"));
    }
    ASSERT_EQ(requests[0].size(), 2u);
    EXPECT_EQ(requests[1], requests[0]);
    EXPECT_NE(requests[0][1].find("\r\nHost: localhost:PORT\r\n"), std::string::npos);
    EXPECT_NE(requests[0][1].find("\r\nCookie: sid=1\r\nRange: bytes=0-\r\n\r\n"), std::string::npos);
}

TEST(TlsConnectionTest, RedirectsToHttpsAreFollowedAndFromHttpsToHttpRefused) {
    // From http to https on the same host and port: the kept plain connection cannot carry the request.
    ScriptedServer upgrading([](const std::string& secure) -> std::vector<ConnectionScript> {
        return {{AwaitRequest(),
                 Send(AnswerWithLength("HTTP/1.1 301 Moved", "", {"Location: " + secure + "/Cliente.zip"}))},
                SecureRespond(AnswerWithLength("HTTP/1.1 200 OK", "over tls"))};
    });
    Client client;
    TMemoryStream file;
    client.http.Get("http://localhost:" + std::to_string(upgrading.Port()) + "/Cliente.zip", file);
    EXPECT_EQ(file.Data(), "over tls");
    EXPECT_EQ(upgrading.Connections(), 2);
    ASSERT_EQ(upgrading.Requests().size(), 2u);
    EXPECT_EQ(upgrading.Requests()[1].substr(0, 27), "GET /Cliente.zip HTTP/1.1\r\n");

    // From https to https elsewhere: followed.
    ScriptedServer target({SecureRespond(AnswerWithLength("HTTP/1.1 200 OK", "moved"))});
    ScriptedServer moving({SecureRespond(
        AnswerWithLength("HTTP/1.1 302 Found", "", {"Location: " + target.SecureUrl("/x.zip")}))});
    TMemoryStream moved;
    client.http.Get(moving.SecureUrl("/Cliente.zip"), moved);
    EXPECT_EQ(moved.Data(), "moved");

    // From https to http: refused, and the plain server never hears of it.
    ScriptedServer plain({Respond(AnswerWithLength("HTTP/1.1 200 OK", "in the clear"))});
    ScriptedServer downgrading({SecureRespond(
        AnswerWithLength("HTTP/1.1 301 Moved", "", {"Location: " + plain.Url("/Cliente.zip")}))});
    TMemoryStream clear;
    EXPECT_THROW(client.http.Get(downgrading.SecureUrl("/Cliente.zip"), clear), EIdRedirectDowngrade);
    EXPECT_EQ(clear.Data(), "");
    EXPECT_EQ(plain.Connections(), 0);
    EXPECT_EQ(client.http.Response().code, 301);
}

// A kept TLS connection carries the next request (the server's tickets, which arrive after the
// handshake, do not make it look closed), until the server closes it.
TEST(TlsConnectionTest, KeptConnectionCarriesTheNextRequestUntilTheServerCloses) {
    const std::string answer = AnswerWithLength("HTTP/1.1 200 OK", "x");
    ScriptedServer server({{StartTls(), AwaitRequest(), Send(answer), AwaitRequest(), Send(answer),
                            Pause(200), CloseConnection()},
                           SecureRespond(answer)});
    Client client;
    for (int i = 0; i < 2; ++i) {
        TMemoryStream body;
        client.http.Get(server.SecureUrl("/" + std::to_string(i)), body);
        EXPECT_EQ(body.Data(), "x");
    }
    EXPECT_EQ(server.Connections(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // the server's goodbye arrives
    TMemoryStream body;
    client.http.Get(server.SecureUrl("/2"), body);
    EXPECT_EQ(body.Data(), "x");
    EXPECT_EQ(server.Connections(), 2);
}

// A large body over TLS reaches the destination exactly, in blocks of at most 32768 bytes, with the
// window served after each; a wait for the server during the handshake serves it too.
TEST(TlsConnectionTest, LargeBodyMovesInBlocksAndTheHandshakeWaitServesTheWindow) {
    std::string body(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 31 + i / 7);
    ScriptedServer server(
        {{AwaitBytes(), Pause(450)}, SecureRespond(AnswerWithLength("HTTP/1.1 200 OK", body))});
    Client client;
    client.http.ReadTimeout = 300;
    EXPECT_THROW(client.http.Get(server.SecureUrl("/")), EIdReadTimeout);
    EXPECT_GE(client.served, 2); // slices of 100 ms over 300 ms
    client.served = 0;
    client.http.ReadTimeout = 2000;

    TMemoryStream file;
    client.http.Get(server.SecureUrl("/Cliente.zip"), file);
    EXPECT_TRUE(file.Data() == body);
    ASSERT_GE(client.events.size(), 3u);
    EXPECT_EQ(client.events.front(), "b" + std::to_string(body.size()));
    std::int64_t previous = 0;
    for (std::size_t i = 1; i + 1 < client.events.size(); ++i) {
        const std::int64_t count = std::stoll(client.events[i].substr(1));
        EXPECT_GT(count, previous);
        EXPECT_LE(count - previous, 32768);
        previous = count;
    }
    EXPECT_EQ(previous, static_cast<std::int64_t>(body.size()));
    EXPECT_GE(client.served, static_cast<int>(client.events.size()) - 2); // a turn after every block
}

} // namespace
