/*
 * Keeps cookies in a map ordered by key (domain, path, name) and builds the request header from
 * them. Add parses one "Set-Cookie" value, starting from defaults taken from the request and
 * letting attributes override them, and then deletes, replaces or inserts an entry; MakeRoom
 * enforces the count limits before an insert. CookieHeader selects by domain, path and expiry, and
 * sorts the matches. The caller passes the current time into both, so expiry is judged against
 * that and not against a clock read here.
 */
#include "core/http/cookie_store.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/http/limits.h"
#include "core/http/text.h"

namespace http {

namespace {

// Checks only for digits and dots, not for four parts in range, which is enough to keep such a
// host out of suffix matching.
bool IsIPv4Literal(const std::string& host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return c == '.' || std::isdigit(static_cast<unsigned char>(c));
    });
}

// RFC 6265 5.1.3: the host is the domain or one of its subdomains (never for an IP address).
bool DomainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    // The character before the suffix must be a dot: "a.example.com" matches "example.com",
    // "badexample.com" does not. The size test comes first so that the index of that dot cannot
    // fall below 0.
    return host.size() > domain.size() && !IsIPv4Literal(host) &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// RFC 6265 5.1.4.
std::string DefaultPath(const std::string& requestPath) {
    // The query goes first, so that a slash in it is not taken for the last one of the path:
    // "/a/b?x=/c" gives "/a".
    const std::string path = requestPath.substr(0, requestPath.find('?'));
    if (path.empty() || path.front() != '/') return "/";
    const auto lastSlash = path.rfind('/');
    return lastSlash == 0 ? "/" : path.substr(0, lastSlash);
}

// A prefix counts only when it ends at a path segment: "/docs" matches "/docs/a" but not
// "/docsold". cookiePath must not be empty, because its last character is read; Add stores only
// paths that begin with a slash.
bool PathMatches(const std::string& requestPath, const std::string& cookiePath) {
    const std::string path = requestPath.substr(0, requestPath.find('?'));
    if (path == cookiePath) return true;
    if (path.size() <= cookiePath.size() || path.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    return cookiePath.back() == '/' || path[cookiePath.size()] == '/';
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so that a leap day is the last day of its year. 1970-01-01
    // becomes year 1969 with era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468
    // is 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The ranges leave out digits, letters and the colon (0x3A), so "08:49:37" stays one token.
bool IsDateDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// The number that token starts with, when it starts with minDigits to maxDigits digits; -1 otherwise.
int LeadingNumber(const std::string& token, std::size_t minDigits, std::size_t maxDigits, std::size_t* used) {
    const std::size_t count =
        std::find_if(token.begin(), token.end(), [](unsigned char c) { return !std::isdigit(c); }) -
        token.begin();
    // The whole run of digits is passed on, so that "1994" with at most 2 digits is refused
    // instead of being read as 19. Text after the digits does no harm.
    const std::optional<std::int64_t> value =
        ParseDigits(std::string_view(token).substr(0, count), 10, maxDigits);
    if (count < minDigits || !value) return -1;
    if (used) *used = count;
    return static_cast<int>(*value);
}

// Reads hours, minutes and seconds of one or two digits each and ignores what follows the seconds.
// The results are written only once all three are read, so a token that is no time leaves the
// caller's values alone. Ranges are checked by ParseCookieDate.
bool ParseTime(const std::string& token, int& h, int& m, int& s) {
    std::size_t pos = 0;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        std::size_t used = 0;
        const int value = LeadingNumber(token.substr(pos), 1, 2, &used);
        if (value < 0) return false;
        parts[i] = value;
        pos += used;
        if (i < 2) {
            if (pos >= token.size() || token[pos] != ':') return false;
            ++pos;
        }
    }
    h = parts[0];
    m = parts[1];
    s = parts[2];
    return true;
}

} // namespace

// Takes the parts of a date in whatever order they come, each token filling the first part still
// missing that it fits. In "Sun, 06 Nov 1994 08:49:37 GMT" the tokens "Sun" and "GMT" fit none and
// are passed over. result is written only on success.
bool ParseCookieDate(const std::string& text, CookieStore::Clock::time_point& result) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;

    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && IsDateDelimiter(static_cast<unsigned char>(text[pos])))
            ++pos;
        std::size_t end = pos;
        while (end < text.size() && !IsDateDelimiter(static_cast<unsigned char>(text[end])))
            ++end;
        const std::string token = text.substr(pos, end - pos);
        pos = end;
        if (token.empty()) continue;
        int value;
        // The time is tried before the day, since "08:49:37" also starts with a two-digit number
        // and would be taken for day 8.
        if (!haveTime && ParseTime(token, hour, minute, second)) {
            haveTime = true;
        } else if (!haveDay && (value = LeadingNumber(token, 1, 2, nullptr)) >= 0) {
            haveDay = true;
            day = value;
        } else if (!haveMonth && token.size() >= 3 &&
                   std::find(std::begin(kMonths), std::end(kMonths), Lower(token.substr(0, 3))) !=
                       std::end(kMonths)) {
            haveMonth = true;
            month = static_cast<int>(
                        std::find(std::begin(kMonths), std::end(kMonths), Lower(token.substr(0, 3))) -
                        std::begin(kMonths)) +
                    1;
        } else if (!haveYear && (value = LeadingNumber(token, 2, 4, nullptr)) >= 0) {
            haveYear = true;
            year = value;
        }
    }
    if (!(haveTime && haveDay && haveMonth && haveYear)) return false;
    // Two-digit years: 94 becomes 1994 and 24 becomes 2024. Years from 100 to 1600 are left as
    // they are and refused below.
    if (year >= 70 && year <= 99) year += 1900;
    if (year >= 0 && year <= 69) year += 2000;
    if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) return false;
    // Years outside the range are moved to its nearer end instead of being refused, so a far-off
    // expiry still gives a cookie with an end.
    year = std::clamp(year, 1970, kLatestCookieYear);
    const std::int64_t seconds =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
        minute * 60 + second;
    result = CookieStore::Clock::time_point(std::chrono::seconds(seconds));
    return true;
}

void CookieStore::Add(const std::string& setCookie, const std::string& requestHost,
                      const std::string& requestPath, Clock::time_point now) {
    const std::string host = Lower(requestHost);
    // Without a semicolon the whole text is the pair, and the attribute loop below does not run.
    const auto pairEnd = std::min(setCookie.find(';'), setCookie.size());
    const std::string pair = setCookie.substr(0, pairEnd);
    const auto equals = pair.find('=');
    if (equals == std::string::npos) return;

    // The defaults: the request's own host and directory, which "domain" and "path" may replace
    // below.
    Key key{host, DefaultPath(requestPath), Trim(pair.substr(0, equals))};
    Cookie cookie;
    cookie.value = Trim(pair.substr(equals + 1));
    if (key.name.empty()) return;

    bool haveMaxAge = false;
    std::size_t pos = pairEnd;
    while (pos < setCookie.size()) {
        // pos stands on the semicolon before the attribute. Taking the text's end when no other
        // follows makes this the last round.
        const auto next = std::min(setCookie.find(';', pos + 1), setCookie.size());
        const std::string attribute = setCookie.substr(pos + 1, next - pos - 1);
        pos = next;
        const auto eq = attribute.find('=');
        const std::string name = Lower(Trim(attribute.substr(0, eq)));
        const std::string value = eq == std::string::npos ? std::string() : Trim(attribute.substr(eq + 1));
        // "Max-Age" wins over "Expires" in either order: a later "Expires" is skipped here, an
        // earlier one is overwritten below.
        if (name == "expires" && !haveMaxAge) {
            Clock::time_point expiry;
            if (ParseCookieDate(value, expiry)) {
                cookie.persistent = true;
                cookie.expiry = expiry;
            }
        } else if (name == "max-age") {
            // RFC 6265 section 5.2.2: digits with an optional leading minus; zero or less expires at once.
            const bool negative = !value.empty() && value[0] == '-';
            const std::optional<std::int64_t> seconds =
                ParseDigits(std::string_view(value).substr(negative), 10, std::string::npos);
            // An unreadable "Max-Age" is ignored, and an expiry already taken from "Expires"
            // stays.
            if (!seconds) continue;
            haveMaxAge = true;
            cookie.persistent = true;
            // The earliest time point is at or before whatever now is, so the cookie counts as
            // expired below. Capping the seconds keeps a huge value from overflowing the sum with
            // now.
            cookie.expiry =
                negative || *seconds == 0
                    ? Clock::time_point::min()
                    : now + std::chrono::seconds(std::min<std::int64_t>(*seconds, kLongestCookieLifetime));
        } else if (name == "domain" && !value.empty()) {
            std::string domain = Lower(value);
            // ".example.com" and "example.com" mean the same; a lone dot leaves nothing and is
            // ignored.
            if (domain.front() == '.') domain.erase(0, 1);
            if (domain.empty()) continue;
            if (!DomainMatches(host, domain)) return; // a server may not set cookies for other hosts
            key.domain = domain;
            cookie.hostOnly = false;
        } else if (name == "path") {
            key.path = !value.empty() && value.front() == '/' ? value : DefaultPath(requestPath);
        } else if (name == "secure") {
            cookie.secure = true;
        }
    }
    // Checked once the attributes have settled domain and path. A cookie too large is dropped, and
    // one already held under the same key stays.
    if (key.name.size() + cookie.value.size() + key.domain.size() + key.path.size() > kMaxCookieBytes) return;

    const auto same = cookies_.find(key);
    if (cookie.persistent && cookie.expiry <= now) {
        if (same != cookies_.end()) cookies_.erase(same); // an expiry in the past deletes the cookie
        return;
    }
    if (same != cookies_.end()) {
        // A replacement keeps its predecessor's creation number, and with it its place in the
        // header and in the order of eviction. The count does not grow, so MakeRoom is not needed.
        cookie.created = same->second.created;
        same->second = std::move(cookie);
        return;
    }
    // Comes after the lookup, so that only a really new cookie can push another out.
    if (!MakeRoom(key.domain, now)) return;
    cookie.created = nextCreated_++;
    cookies_.emplace(std::move(key), std::move(cookie));
}

// Frees one place in a full domain and tells whether the store as a whole can take one more. When
// the store is full but the domain is not, nothing is evicted: the new cookie is refused, and
// other domains keep theirs.
bool CookieStore::MakeRoom(const std::string& domain, Clock::time_point now) {
    // Empty path and name sort before all others, so this is the domain's first entry, and its
    // cookies follow in one run.
    const auto first = cookies_.lower_bound(Key{domain, {}, {}});
    auto end = first;
    std::size_t held = 0;
    for (; end != cookies_.end() && end->first.domain == domain; ++end)
        ++held;
    if (held >= kMaxCookiesPerDomain) {
        // RFC 6265 section 5.3 step 12: expired cookies go first, then the oldest.
        auto victim = first;
        for (auto it = first; it != end; ++it) {
            const Cookie& cookie = it->second;
            // One expired cookie is enough, as a single place is needed; without one, the lowest
            // creation number goes.
            if (cookie.persistent && cookie.expiry <= now) {
                victim = it;
                break;
            }
            if (cookie.created < victim->second.created) victim = it;
        }
        cookies_.erase(victim);
    }
    return cookies_.size() < kMaxCookies;
}

std::string CookieStore::CookieHeader(const std::string& requestHost, const std::string& requestPath,
                                      Clock::time_point now) const {
    const std::string host = Lower(requestHost);
    // Pointers into the map, good for the length of this call because nothing here changes the
    // map.
    std::vector<Cookies::const_pointer> matching;
    for (const auto& entry : cookies_) {
        const auto& [key, cookie] = entry;
        // Expired cookies are only passed over; they stay in the store until Add deletes, replaces
        // or evicts them.
        if (cookie.secure || (cookie.persistent && cookie.expiry <= now)) continue;
        const bool domainOk = cookie.hostOnly ? host == key.domain : DomainMatches(host, key.domain);
        if (domainOk && PathMatches(requestPath, key.path)) matching.push_back(&entry);
    }
    // Longer paths go first, so the more specific cookie leads when names are equal; at equal
    // length the older one does.
    std::sort(matching.begin(), matching.end(), [](Cookies::const_pointer a, Cookies::const_pointer b) {
        const std::size_t aPath = a->first.path.size(), bPath = b->first.path.size();
        return aPath != bPath ? aPath > bPath : a->second.created < b->second.created;
    });
    std::string header;
    for (const auto* entry : matching) {
        // The two are the "; " before every pair but the first, the one is the equals sign: adding
        // "b=2" to "a=1" costs 5 and gives 8 characters.
        const std::size_t more =
            (header.empty() ? 0 : 2) + entry->first.name.size() + 1 + entry->second.value.size();
        // Passes over just this cookie; a shorter one later in the order may still fit.
        if (header.size() + more > kMaxCookieHeader) continue;
        if (!header.empty()) header += "; ";
        header += entry->first.name + "=" + entry->second.value;
    }
    return header;
}

} // namespace http
