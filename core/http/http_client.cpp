#include "core/http/http_client.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "core/http/body_reader.h"
#include "core/http/deadline.h"
#include "core/http/http_errors.h"
#include "core/http/limits.h"
#include "core/http/proxy_authentication.h"
#include "core/http/proxy_credentials.h"
#include "core/http/proxy_routes.h"
#include "core/http/proxy_tunnel.h"
#include "core/http/request.h"
#include "core/http/response_reader.h"
#include "core/http/served_connection.h"
#include "core/http/served_wait.h"
#include "core/http/stacked_connection.h"
#include "core/http/system_proxy.h"
#include "core/http/tcp_connection.h"
#include "core/http/text.h"
#include "core/http/tls_connection.h"
#include "core/http/url.h"

namespace http {
namespace {

// Keeps the start of an error body for the exception's text and drops the rest as it arrives.
class ErrorBodyStream final : public TStream {
public:
    void Write(const char* data, std::size_t count) override {
        kept_.append(data, std::min(count, kMaxErrorBodyKept - kept_.size()));
        position_ += static_cast<std::int64_t>(count);
    }
    std::int64_t Position() const override { return position_; }
    std::int64_t Size() const override { return position_; }
    void SetSize(std::int64_t) override {} // never pre-sized
    std::string TakeKept() noexcept { return std::move(kept_); }

private:
    std::string kept_;
    std::int64_t position_ = 0;
};

TlsOutcome TlsOutcomeOf(const std::string& host, const EIdTlsError& error) {
    TlsOutcome outcome;
    outcome.host = host;
    outcome.failure = error.what();
    outcome.failureClass = error.ClassName();
    outcome.systemCode = error.SystemCode();
    outcome.systemName = error.SystemName();
    if (const auto* expired = dynamic_cast<const EIdTlsCertificateExpired*>(&error)) {
        outcome.validFrom = expired->ValidFrom();
        outcome.validUntil = expired->ValidUntil();
    }
    return outcome;
}

// "host:port" as a CONNECT names the server: the port always, an IPv6 address in brackets.
std::string TunnelAuthority(const HttpUrl& url) {
    const std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    return host + ":" + std::to_string(url.port);
}

} // namespace

} // namespace http

using namespace http;

// Turns body progress into the client's work events and serves the window after each block.
class TIdHTTP::WorkEvents final : public BodyObserver {
public:
    explicit WorkEvents(TIdHTTP& client) : client_(client) {}
    void BodyBegin(std::int64_t announced) override {
        if (client_.OnWorkBegin) client_.OnWorkBegin(client_, wmRead, announced);
    }
    void BodyWork(std::int64_t count) override {
        if (client_.OnWork) client_.OnWork(client_, wmRead, count);
    }
    void BodyEnd() override {
        if (client_.OnWorkEnd) client_.OnWorkEnd(client_, wmRead);
    }
    void BlockTaken() override {
        if (client_.AntiFreeze) client_.AntiFreeze->DoProcess();
    }

private:
    TIdHTTP& client_;
};

TIdHTTP::TIdHTTP(const HttpSettings& settings) {
    Assign(settings);
}

TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Assign(const HttpSettings& settings) {
    ConnectTimeout = settings.ConnectTimeout;
    ReadTimeout = settings.ReadTimeout;
    HandleRedirects = settings.HandleRedirects;
    RedirectMax = settings.RedirectMax;
    AllowCookies = settings.AllowCookies;
    MaxBodySize = settings.MaxBodySize;
    Request = settings.Request;
}

void TIdHTTP::Get(const std::string& url) {
    DoGet(url, nullptr, {}, {});
}

void TIdHTTP::Get(const std::string& url, TStream& destination, const RequestHeaders& extraHeaders,
                  const THeadCheck& checkHead) {
    DoGet(url, &destination, extraHeaders, checkHead);
}

void TIdHTTP::Disconnect() noexcept {
    if (busy_) {
        // Called from a handler nested in a waiting Get: the waiting call still reads through the
        // connection's buffer, so only the socket goes; that call then fails with a socket error.
        if (connection_) connection_->Abort();
        keepAlive_ = false;
        return;
    }
    CloseConnection();
}

void TIdHTTP::CloseConnection() noexcept {
    reader_.reset();
    connection_.reset();
    proxyAuthentication_.reset();
    keepAlive_ = false;
}

std::unique_ptr<ProxyCredentials> TIdHTTP::CredentialsFor(const std::string& proxyHost) const {
    return ProxyCredentialsFor ? ProxyCredentialsFor(proxyHost) : NewProxyCredentials(proxyHost);
}

// A kept connection that has become readable while idle has been closed by the server (or carries
// bytes nobody asked for): it cannot take the next request.
bool TIdHTTP::ConnectionIsStale() {
    if (reader_->Unread() > 0 || reader_->Ended()) return true;
    try {
        return connection_->Stale();
    } catch (const EIdException&) {
        return true;
    }
}

std::optional<ProxyServer> TIdHTTP::ProxyFor(const HttpUrl& url) {
    if (!proxyRoutes_) proxyRoutes_ = std::make_unique<ProxyRoutes>(NewSystemProxy());
    return proxyRoutes_->For(url, ServedWait(AntiFreeze));
}

void TIdHTTP::Connect(const HttpUrl& url) {
    const std::optional<ProxyServer> proxy = ProxyFor(url);
    if (connection_ && keepAlive_ && connectedTo_.scheme == url.scheme && connectedTo_.host == url.host &&
        connectedTo_.port == url.port && connectedVia_ == proxy && !ConnectionIsStale()) {
        connection_->BeginExchange();
        return;
    }
    CloseConnection();
    // Made before the TCP connection, so that what they prepare (the system's root store, on Windows) is
    // ready by the end of the handshake.
    if (url.scheme == Scheme::Https) SharedTlsCredentials();
    const ServedLimits limits{ConnectTimeout, ReadTimeout, std::chrono::milliseconds(ProgressWindow),
                              MinimumProgress};
    connection_ = std::make_unique<ServedConnection>(
        std::make_unique<TcpConnection>(proxy ? proxy->host : url.host, proxy ? proxy->port : url.port),
        limits, AntiFreeze);
    connectedVia_ = proxy;
    connection_->Open();
    if (proxy && url.scheme == Scheme::Https) {
        // TLS goes to the server itself, inside the proxy's tunnel, and checks the server's name.
        connection_->Stack([&](std::unique_ptr<Connection> below) {
            return std::make_unique<ProxyTunnel>(std::move(below), TunnelAuthority(url),
                                                 CredentialsFor(proxy->host));
        });
    }
    if (url.scheme == Scheme::Https) {
        // The TLS handshake and the check of the server's certificate, before any request goes.
        try {
            connection_->Stack([&](std::unique_ptr<Connection> below) {
                return NewTlsConnection(std::move(below), url.host, SharedTlsCredentials());
            });
        } catch (const EIdTlsError& error) {
            if (Observer) Observer->Tls(TlsOutcomeOf(url.host, error));
            throw;
        }
        if (Observer) {
            TlsOutcome outcome;
            outcome.host = url.host;
            outcome.protocol = connection_->Protocol();
            Observer->Tls(outcome);
        }
    }
    reader_ = std::make_unique<ResponseReader>(*connection_);
    connectedTo_ = url;
    keepAlive_ = true;
}

std::shared_ptr<TlsCredentials> TIdHTTP::SharedTlsCredentials() {
    if (!tlsCredentials_ || tlsCredentialsRoots_ != RootCertFile) {
        tlsCredentials_ = NewTlsCredentials({RootCertFile});
        tlsCredentialsRoots_ = RootCertFile;
    }
    return tlsCredentials_;
}

void TIdHTTP::SendRequest(const HttpUrl& url, const RequestHeaders& extraHeaders,
                          const std::string& authorization) {
    if (authorization.empty()) {
        connection_->Write(RequestFor(url, extraHeaders));
        return;
    }
    RequestHeaders headers = extraHeaders;
    headers.push_back({"Proxy-Authorization", authorization});
    connection_->Write(RequestFor(url, headers));
}

std::string TIdHTTP::RequestFor(const HttpUrl& url, const RequestHeaders& extraHeaders) {
    // A plain request through a proxy names the whole URL; one in a tunnel goes as to the server.
    const RequestForm form =
        url.scheme == Scheme::Http && ProxyFor(url) ? RequestForm::Absolute : RequestForm::Origin;
    return BuildGetRequest(url, Request,
                           AllowCookies ? cookies_.CookieHeader(url.host, url.target) : std::string(),
                           extraHeaders, form);
}

std::unique_ptr<Connection> TIdHTTP::NewConnection(const HttpUrl& url) {
    const std::optional<ProxyServer> proxy = ProxyFor(url);
    std::vector<StackedConnection::Layer> layers;
    if (proxy && url.scheme == Scheme::Https) {
        layers.push_back([this, authority = TunnelAuthority(url), proxyHost = proxy->host](
                             std::unique_ptr<Connection> below) -> std::unique_ptr<Connection> {
            return std::make_unique<ProxyTunnel>(std::move(below), authority, CredentialsFor(proxyHost));
        });
    }
    if (url.scheme == Scheme::Https) {
        layers.push_back([this, host = url.host](std::unique_ptr<Connection> below) {
            return NewTlsConnection(std::move(below), host, SharedTlsCredentials());
        });
    }
    return std::make_unique<StackedConnection>(
        std::make_unique<TcpConnection>(proxy ? proxy->host : url.host, proxy ? proxy->port : url.port),
        std::move(layers));
}

TIdHTTP::LeftConnection TIdHTTP::TakeConnection() {
    LeftConnection left;
    if (!connection_ || !reader_) return left;
    left.unread = reader_->TakeUnread();
    left.connection = connection_->Release();
    left.url = leftUrl_;
    reader_.reset();
    connection_.reset();
    keepAlive_ = false;
    return left;
}

void TIdHTTP::DoGet(const std::string& requestUrl, TStream* destination, const RequestHeaders& extraHeaders,
                    const THeadCheck& checkHead) {
    // Handlers run nested inside a waiting Get (events, the served window); a second request there
    // would pull the connection from under the first.
    if (busy_) throw EIdRequestInProgress();
    busy_ = true;
    struct BusyFlag {
        bool& flag;
        ~BusyFlag() { flag = false; }
    } busy{busy_};
    WorkEvents events(*this);
    HttpUrl url = ParseUrl(requestUrl);
    int redirects = 0;
    // Set once an answer has been read whole and is refused (a failed status, the redirect that ends
    // the chain): the connection then stays if the server allows it. Any other failure leaves the
    // connection's state unknown.
    bool answerRead = false;
    // The next step of a proxy's handshake, for the same request asked again on the same connection.
    std::string proxyAuthorization;
    try {
        for (;;) {
            // Told before the connection is made, so that a server that cannot be reached shows what was
            // asked.
            if (Observer) Observer->Request("GET", url.ToString(), {});
            Connect(url);
            // A step of a handshake made on a connection that has gone means nothing on another.
            if (!proxyAuthentication_) proxyAuthorization.clear();
            SendRequest(url, extraHeaders, std::exchange(proxyAuthorization, {}));
            response_ = ResponseHead();
            response_ = ReadResponseHead(*reader_);
            ResponseHead& head = response_;
            if (Observer) Observer->Response(head);
            if (AllowCookies)
                for (const std::string& cookie : head.FindAll("Set-Cookie"))
                    cookies_.Add(cookie, url.host, url.target);
            const BodyFrame frame = FramingOf(head);
            // After a multipart body the connection may still hold the line end of its closing delimiter.
            keepAlive_ = !AsksToClose(head) && frame.framing != BodyFraming::UntilClose &&
                         frame.framing != BodyFraming::Multipart;

            // A copy: trailers read with the body may move the headers.
            const std::string* found = head.Find("Location");
            const std::optional<std::string> location = found ? std::optional(*found) : std::nullopt;
            const bool success = head.code >= 200 && head.code < 300;
            const bool redirect = HandleRedirects && head.code >= 300 && head.code < 400 &&
                                  head.code != 304 && location.has_value();
            if (success) {
                leaveBody_ = false;
                if (checkHead) checkHead(head);
                if (std::exchange(leaveBody_, false)) {
                    leftUrl_ = url; // the caller reads the body (TakeConnection)
                    return;
                }
                const BodyResult body =
                    ReadBody(*reader_, frame, head, {destination, true, MaxBodySize}, events);
                if (reader_->Ended()) keepAlive_ = false;
                if (body.cutShort) throw EIdBodyIncomplete(body.received, frame.length);
                if (!keepAlive_) CloseConnection();
                return;
            }
            if (redirect) {
                ++redirects;
                if (frame.framing == BodyFraming::None || reader_->WaitForData(kRedirectBodyWait))
                    ReadBody(*reader_, frame, head, {}, events);
                else
                    keepAlive_ = false; // the unread body would stand before the next answer
                if (reader_->Ended()) keepAlive_ = false;
                if (redirects >= RedirectMax) {
                    answerRead = true;
                    throw EIdTooManyRedirects();
                }
                HttpUrl next = ParseUrl(ResolveLocation(url, *location));
                if (url.scheme == Scheme::Https && next.scheme == Scheme::Http) {
                    answerRead = true;
                    throw EIdRedirectDowngrade();
                }
                url = std::move(next);
                continue;
            }
            ErrorBodyStream errorBody;
            ReadBody(*reader_, frame, head, {&errorBody}, events);
            if (reader_->Ended()) keepAlive_ = false;
            answerRead = true;
            // The proxy's own answer, not the server's: waiting will not get the request through, unless the
            // logged-on user's own credentials do, asked again on the same connection.
            if (head.code == 407 && connectedVia_ && url.scheme == Scheme::Http) {
                if (!proxyAuthentication_)
                    proxyAuthentication_ =
                        std::make_unique<ProxyAuthentication>(CredentialsFor(connectedVia_->host));
                proxyAuthorization = proxyAuthentication_->Next(head, keepAlive_);
                continue;
            }
            throw EIdHTTPProtocolException(head.code, head.statusLine, errorBody.TakeKept());
        }
    } catch (...) {
        if (!answerRead || !keepAlive_) CloseConnection();
        throw;
    }
}
