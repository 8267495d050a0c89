#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace http {

// Cookies the server has set, held in memory for the life of the client (RFC 6265 storage and matching,
// reduced to what plain HTTP needs: secure cookies are kept but never sent).
class CookieStore {
public:
    using Clock = std::chrono::system_clock;

    // Takes one "Set-Cookie" value received from host in answer to a request for path.
    void Add(const std::string& setCookie, const std::string& host, const std::string& requestPath,
             Clock::time_point now = Clock::now());

    // The "Cookie" header value for a request to host and path ("" when no held cookie applies): each
    // cookie as name=value, joined by "; ", longer paths first.
    std::string CookieHeader(const std::string& host, const std::string& requestPath,
                             Clock::time_point now = Clock::now()) const;

private:
    struct Cookie {
        std::string name;
        std::string value;
        std::string domain;
        std::string path;
        bool hostOnly = true;
        bool secure = false;
        bool persistent = false;
        Clock::time_point expiry{};
        std::uint64_t created = 0;
    };
    std::vector<Cookie> cookies_;
    std::uint64_t nextCreated_ = 0;
};

// Parses a cookie date (RFC 6265 section 5.1.1), such as "Wed, 09 Jun 2021 10:18:14 GMT"; false when
// the text is not one.
bool ParseCookieDate(const std::string& text, CookieStore::Clock::time_point& result);

} // namespace http
