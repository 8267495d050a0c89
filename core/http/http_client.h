#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/file/stream.h"
#include "core/http/anti_freeze.h"
#include "core/http/cookie_store.h"
#include "core/http/http_observer.h"
#include "core/http/http_settings.h"
#include "core/http/limits.h"
#include "core/http/proxy_rules.h"
#include "core/http/request.h"
#include "core/http/response_reader.h"
#include "core/http/url.h"

class TIdHTTP;

namespace http {
class Connection;
class ProxyAuthentication;
class ProxyCredentials;
class ProxyRoutes;
class ServedConnection;
class TlsCredentials;
} // namespace http

enum TWorkMode { wmRead, wmWrite };

using TWorkBeginEvent =
    std::function<void(TIdHTTP& ASender, TWorkMode AWorkMode, std::int64_t AWorkCountMax)>;
using TWorkEvent = std::function<void(TIdHTTP& ASender, TWorkMode AWorkMode, std::int64_t AWorkCount)>;
using TWorkEndEvent = std::function<void(TIdHTTP& ASender, TWorkMode AWorkMode)>;

// Looks at an accepted (2xx) answer's head before its body is read: may prepare the destination for it
// (empty it, say) or refuse the answer by raising, which leaves the body unread and the connection closed.
using THeadCheck = std::function<void(const http::ResponseHead& head)>;

// An HTTP/1.1 client for GETs, plain or over TLS (https): one request at a time, on the calling thread,
// with a persistent connection, redirects (never from https to http), an in-memory cookie store and
// progress events for every body it reads. Each request goes through the proxy the system's settings give
// its URL (proxy_routes.h): plain requests in absolute form, https through a CONNECT tunnel with TLS to the
// server inside it. A proxy's 407 that asks for Negotiate or NTLM is answered, on both ways, with the
// logged-on user's own credentials (proxy_authentication.h); one that asks for credentials this client
// cannot give raises EIdProxyAuthenticationRequired. Failures
// raise EIdException descendants (core/http/http_errors.h); the destination's own errors (EStreamError) and
// exceptions thrown by event handlers pass through unchanged.
class TIdHTTP {
public:
    explicit TIdHTTP(const HttpSettings& settings = ProgramHttpSettings());
    ~TIdHTTP();
    TIdHTTP(const TIdHTTP&) = delete;
    TIdHTTP& operator=(const TIdHTTP&) = delete;

    void Assign(const HttpSettings& settings);

    int ConnectTimeout = 0; // milliseconds; 0: no limit of our own
    int ReadTimeout = 0;    // milliseconds per wait for bytes; 0: no limit
    bool HandleRedirects = true;
    int RedirectMax = 15;
    bool AllowCookies = true;
    TIdHTTPRequest Request;
    // A PEM file of root certificates that https servers' chains may lead to besides the system's trusted
    // roots (as curl's --cacert), for tools and tests; the installer never sets it, and nothing turns the
    // check of a server's certificate off. Native builds only: on Windows the root goes into the
    // system's store.
    std::string RootCertFile;
    // The largest size a Get lets a stream reach, counting what it held before the body (bytes; 0: any
    // size): a body that would take it further is refused with EIdBodyTooLarge before the stream is
    // written; an announced length over the free space of the stream's volume is refused with
    // EIdNotEnoughDiskSpace.
    std::int64_t MaxBodySize = 0;
    // Each exchange (a request and its answer) must bring MinimumProgress bytes in every ProgressWindow
    // milliseconds spent waiting for the server, or fails with EIdTransferTooSlow; 0: no such rule.
    int ProgressWindow = http::kProgressWindow;
    std::int64_t MinimumProgress = http::kMinimumProgress;

    TWorkBeginEvent OnWorkBegin;
    TWorkEvent OnWork;
    TWorkEndEvent OnWorkEnd;

    // The logged-on user's credentials for a proxy that asks for them, one for each connection to the
    // proxy named: the system's single sign-on (proxy_credentials.h) unless set, as tests do.
    std::function<std::unique_ptr<http::ProxyCredentials>(const std::string& proxyHost)> ProxyCredentialsFor;

    // Serves the window while the client waits; not owned, may be null.
    TIdAntiFreeze* AntiFreeze = nullptr;
    // Told of each request, answer head and TLS set-up (and by DownloadResuming, of each wait before it
    // asks again); not owned, may be null.
    HttpObserver* Observer = nullptr;

    // GET for a check: success is that it returns. The body is read and dropped as it arrives (its work
    // events fire as for any body), so that no answer, however long, is held in memory.
    void Get(const std::string& url);
    // GET writing the body at the stream's position; a body of announced length pre-sizes the stream,
    // once it is known to fit MaxBodySize and the stream's volume. extraHeaders go after the fixed
    // ones, in every request of the redirect chain. checkHead, when set, sees the accepted answer's head
    // before its body is read.
    void Get(const std::string& url, TStream& destination, const http::RequestHeaders& extraHeaders = {},
             const THeadCheck& checkHead = {});
    // The status line and headers of the last answer a Get read (the last of a redirect chain), also
    // when it was refused; empty before the first.
    const http::ResponseHead& Response() const noexcept { return response_; }
    // Closes the connection, if any; never fails.
    void Disconnect() noexcept;

    // For a download that fetches a large package in parts over several connections
    // (core/http/parallel_download.h):
    // Called from a Get's head check: that Get returns without reading the body, leaving the connection to
    // TakeConnection.
    void LeaveBody() noexcept { leaveBody_ = true; }
    // The connection whose body a Get left, with the bytes of the body its reader holds already, and where
    // it leads; the client holds no connection afterwards. Its connection is null when no body was left.
    struct LeftConnection {
        std::unique_ptr<http::Connection> connection;
        std::string unread;
        http::HttpUrl url;
    };
    LeftConnection TakeConnection();
    // A further connection to url as Get makes one (TCP, then TLS with this client's credentials), not yet
    // opened, and the request Get would send for url with extraHeaders (cookies included).
    std::unique_ptr<http::Connection> NewConnection(const http::HttpUrl& url);
    std::string RequestFor(const http::HttpUrl& url, const http::RequestHeaders& extraHeaders);
    // A Get called while another one waits (from an event handler or the served window) raises
    // EIdRequestInProgress and leaves the waiting one alone.

private:
    class WorkEvents;

    // destination nullptr: the body is read and dropped.
    void DoGet(const std::string& url, TStream* destination, const http::RequestHeaders& extraHeaders,
               const THeadCheck& checkHead);
    void CloseConnection() noexcept;
    void Connect(const http::HttpUrl& url);
    // The proxy the system's settings give url (empty: direct), decided once per scheme, host and port.
    std::optional<http::ProxyServer> ProxyFor(const http::HttpUrl& url);
    // The TLS credentials every connection of this client shares, made at the first https connection.
    std::shared_ptr<http::TlsCredentials> SharedTlsCredentials();
    // authorization: the "Proxy-Authorization" of a question asked again of a proxy, or empty.
    void SendRequest(const http::HttpUrl& url, const http::RequestHeaders& extraHeaders,
                     const std::string& authorization);
    std::unique_ptr<http::ProxyCredentials> CredentialsFor(const std::string& proxyHost) const;
    bool ConnectionIsStale();

    std::unique_ptr<http::ServedConnection> connection_;
    std::unique_ptr<http::ResponseReader> reader_;
    // Where the open connection leads: it carries only requests for the same scheme, host and port.
    http::HttpUrl connectedTo_;
    std::optional<http::ProxyServer> connectedVia_; // the proxy the open connection goes through
    // The handshake with a proxy that answered 407 to a plain request on the open connection, if any.
    std::unique_ptr<http::ProxyAuthentication> proxyAuthentication_;
    std::unique_ptr<http::ProxyRoutes> proxyRoutes_;
    bool keepAlive_ = false;
    bool busy_ = false;
    bool leaveBody_ = false;
    http::HttpUrl leftUrl_; // of the Get whose body was left
    http::CookieStore cookies_;
    http::ResponseHead response_;
    std::shared_ptr<http::TlsCredentials> tlsCredentials_;
    std::string tlsCredentialsRoots_; // the RootCertFile they were made with
};
