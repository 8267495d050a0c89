#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <map>
#include <string>

namespace http {

// Cookies the server has set, held in memory for the life of the client (RFC 6265 storage and matching,
// reduced to what plain HTTP needs: secure cookies are kept but never sent). Bounded as RFC 6265
// section 6.1 allows (core/http/limits.h): a cookie larger than kMaxCookieBytes is refused; a new
// cookie for a domain that holds kMaxCookiesPerDomain pushes out an expired one or else the oldest; a new
// cookie for a store that holds kMaxCookies is refused.
class CookieStore {
public:
    using Clock = std::chrono::system_clock;

    // Takes one "Set-Cookie" value received from host in answer to a request for path.
    void Add(const std::string& setCookie, const std::string& host, const std::string& requestPath,
             Clock::time_point now = Clock::now());

    // The "Cookie" header value for a request to host and path ("" when no held cookie applies): each
    // cookie as name=value, joined by "; ", longer paths first, then older cookies first; a cookie that
    // would take the value past kMaxCookieHeader bytes is left out.
    std::string CookieHeader(const std::string& host, const std::string& requestPath,
                             Clock::time_point now = Clock::now()) const;

private:
    // RFC 6265 section 5.3 step 11: a cookie replaces the held one of the same name, domain and path.
    // Ordered by domain first, so that one domain's cookies stand together.
    struct Key {
        std::string domain;
        std::string path;
        std::string name;
        auto operator<=>(const Key&) const = default;
    };
    struct Cookie {
        std::string value;
        bool hostOnly = true;
        bool secure = false;
        bool persistent = false;
        Clock::time_point expiry{};
        std::uint64_t created = 0;
    };
    using Cookies = std::map<Key, Cookie>;

    // Makes room for one more cookie of domain; false when the store is full.
    bool MakeRoom(const std::string& domain, Clock::time_point now);

    Cookies cookies_;
    std::uint64_t nextCreated_ = 0;
};

// Parses a cookie date (RFC 6265 section 5.1.1), such as "Wed, 09 Jun 2021 10:18:14 GMT"; false when
// the text is not one.
bool ParseCookieDate(const std::string& text, CookieStore::Clock::time_point& result);

} // namespace http
