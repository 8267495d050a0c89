// The HTTP client's events as lines of a run's log: each request's method and URL (and proxy), each
// answer's status line with the headers that tell what came (Content-Length, Content-Range, ETag,
// Location), each TLS set-up's protocol or failure (the system's code and name, a certificate's dates beside
// the computer's clock), each wait before a download asks again and why. Never a cookie, a credential or a
// request header: URLs lose any user and password they carry.
#pragma once

#include "base/log_sink.h"
#include "core/http/http_observer.h"

#include <string>

class HttpLog final : public HttpObserver {
public:
    // `prefix` starts every line ("check: ", "download: "); change it with SetPrefix between requests.
    explicit HttpLog(LogSink& sink, std::string prefix = {}) : sink_(sink), prefix_(std::move(prefix)) {}
    void SetPrefix(std::string prefix) { prefix_ = std::move(prefix); }

    void Request(std::string_view method, const std::string& url, std::string_view proxy) noexcept override;
    void Response(const http::ResponseHead& head) noexcept override;
    void Tls(const TlsOutcome& outcome) noexcept override;
    void Retry(std::string_view cause, std::chrono::milliseconds wait) noexcept override;
    void Note(std::string_view line) noexcept override;

private:
    void Write(const std::string& text) noexcept;

    LogSink& sink_;
    std::string prefix_;
};

// The URL without the user and password it may carry ("http://user:secret@host/" gives "http://host/").
std::string UrlForLog(std::string_view url);

// The computer's clock now, as the log shows dates: "AAAA-MM-DD HH:MM:SS UTC".
std::string UtcNowText();
