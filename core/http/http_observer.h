// What the HTTP client tells, as it goes, whoever keeps a record of the run (the installer's log,
// http_log.h): each request as it goes, each answer's head, each TLS set-up's outcome and each wait before a
// download asks again. Handed to the client as TIdHTTP::Observer; every call is on the client's thread,
// and none may raise.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace http {
struct ResponseHead;
} // namespace http

// How a TLS set-up ended.
struct TlsOutcome {
    std::string host;
    // The protocol agreed ("TLS 1.3"); empty when the set-up failed.
    std::string protocol;
    // Empty on success; the failure's text otherwise, and its class ("EIdTlsCertificateExpired").
    std::string failure;
    std::string failureClass;
    // The system's own code and name for the failure, where it is the system's verdict.
    long systemCode = 0;
    std::string systemName;
    // The dates a certificate is valid between, when its dates were the cause ("AAAA-MM-DD HH:MM:SS UTC").
    std::string validFrom;
    std::string validUntil;
};

class HttpObserver {
public:
    virtual ~HttpObserver() = default;
    // A request is about to go: its method, its URL and the proxy it goes through ("host:port"; empty:
    // straight to the server).
    virtual void Request(std::string_view method, const std::string& url,
                         std::string_view proxy) noexcept = 0;
    // The head of the answer to the last request.
    virtual void Response(const http::ResponseHead& head) noexcept = 0;
    // A TLS connection was set up, or failed to be, before any request on it.
    virtual void Tls(const TlsOutcome& outcome) noexcept = 0;
    // A download waits `wait` before asking again, after the failure `cause` (its class and text).
    virtual void Retry(std::string_view cause, std::chrono::milliseconds wait) noexcept = 0;
    // Anything else a download tells of its work, one line at a time (its further connections, their parts).
    virtual void Note(std::string_view) noexcept {}
};
