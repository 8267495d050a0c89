/*
 * Turns proxy settings in their several written forms into one server or none: Windows' lists by
 * scheme, a script's answer, and curl's environment variables. Each form is split into entries,
 * and a server's text goes through ParseServer, which relies on SplitHostPort. Two exception lists
 * are matched separately: Windows' by wildcard, scheme and port, no_proxy by domain suffix or
 * address prefix. An empty result means no proxy from that source; only the environment's path
 * raises on a proxy it cannot use. Nothing here keeps state between calls.
 */
#include "core/http/proxy_rules.h"

#include <vector>

#include "core/http/http_errors.h"
#include "core/http/ip_address.h"
#include "core/http/limits.h"
#include "core/http/text.h"

namespace http {

namespace {

// Windows' default for a proxy without a port (INTERNET_DEFAULT_HTTP_PORT), and curl's.
constexpr std::uint16_t kWindowsProxyPort = 80;
constexpr std::uint16_t kCurlProxyPort = 1080;

// Cuts at each separator character and drops empty pieces, so "a;;b" gives "a" and "b". The last
// piece ends at the text's size, which puts start one past it and ends the loop.
std::vector<std::string> Split(std::string_view text, std::string_view separators) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool StartsWithText(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), std::string(prefix));
}

// "host", "host:port", "[v6]" or "[v6]:port": host and port apart; the port is empty when none is given.
// Empty when the port is no port.
std::optional<std::pair<std::string, std::optional<std::uint16_t>>> SplitHostPort(const std::string& text) {
    // In "[::1]:8080" the bracket closes at 4, so the port starts at 6 and the host is the three
    // characters between the brackets. A bare "::1" has more than one colon and stays whole as a
    // host.
    std::string host = text;
    std::string port;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos) return std::nullopt;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':') return std::nullopt;
            port = host.substr(close + 2);
        }
        host = host.substr(1, close - 1);
    } else if (const std::size_t colon = host.rfind(':');
               colon != std::string::npos && host.find(':') == colon) { // one colon: not an IPv6 address
        port = host.substr(colon + 1);
        host.resize(colon);
    }
    // A colon with nothing after it, as in "proxy:", counts as no port given, not as a bad one.
    if (port.empty()) return std::pair{host, std::optional<std::uint16_t>()};
    const std::optional<std::int64_t> number = ParseDigits(port, 10, kMaxPortDigits);
    if (!number || *number < 1 || *number > 65535) return std::nullopt;
    return std::pair{host, std::optional(static_cast<std::uint16_t>(*number))};
}

// "host[:port]" with a trailing "/" and any path dropped; empty for no host.
std::optional<ProxyServer> ParseServer(std::string text, std::uint16_t defaultPort) {
    // The path goes before the user name is looked for, so that an "@" in the path is not taken
    // for the end of one. "user:pw@proxy:3128/x" comes down to "proxy:3128".
    text.resize(std::min(text.find('/'), text.size()));
    if (const std::size_t at = text.rfind('@'); at != std::string::npos) text.erase(0, at + 1);
    const auto parts = SplitHostPort(text);
    if (!parts || parts->first.empty()) return std::nullopt;
    return ProxyServer{parts->first, parts->second.value_or(defaultPort)};
}

std::string_view SchemeName(Scheme scheme) {
    return scheme == Scheme::Https ? "https" : "http";
}

// "*" for any text, the rest compared without regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) return text.empty();
    if (pattern.front() == '*') {
        for (std::size_t skip = 0; skip <= text.size(); ++skip)
            if (WildcardMatch(pattern.substr(1), text.substr(skip))) return true;
        return false;
    }
    return !text.empty() &&
           std::tolower(static_cast<unsigned char>(pattern.front())) ==
               std::tolower(static_cast<unsigned char>(text.front())) &&
           WildcardMatch(pattern.substr(1), text.substr(1));
}

// Whether the first bits of two addresses of one family agree.
bool SamePrefix(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t bits) {
    // Addresses of different families have different sizes and never agree. A prefix longer than
    // the address matches nothing, which also keeps the loop inside both arrays.
    if (a.size() != b.size() || bits > a.size() * 8) return false;
    for (std::size_t bit = 0; bit < bits; ++bit) {
        const int shift = 7 - static_cast<int>(bit % 8);
        if (((a[bit / 8] >> shift) & 1) != ((b[bit / 8] >> shift) & 1)) return false;
    }
    return true;
}

} // namespace

std::optional<ProxyServer> ProxyForScheme(std::string_view list, Scheme scheme) {
    // The first entry without a scheme is held back as the fallback, because one naming the scheme
    // may still follow. "b:8080;https=a:81" gives a:81 for https and b:8080 for http.
    std::optional<ProxyServer> forEvery;
    for (std::string entry : Split(list, "; \t\r\n")) {
        std::optional<std::string> forScheme;
        if (const std::size_t equals = entry.find('='); equals != std::string::npos) {
            forScheme = Lower(entry.substr(0, equals));
            entry.erase(0, equals + 1);
        }
        if (StartsWithText(entry, "http://")) entry.erase(0, 7);
        const std::optional<ProxyServer> server = ParseServer(entry, kWindowsProxyPort);
        // An entry without a host or with a bad port is passed over, and the later ones still
        // count.
        if (!server) continue;
        if (forScheme == SchemeName(scheme)) return server;
        if (!forScheme && !forEvery) forEvery = server;
    }
    return forEvery;
}

std::optional<ProxyServer> ProxyFromScriptAnswer(std::string_view answer) {
    // The first item that is not blank decides alone: "PROXY a:8080; PROXY b:8080" gives a:8080,
    // and b is not kept as a second choice.
    for (const std::string& entry : Split(answer, ";")) {
        const std::string item = Trim(entry, " \t\r\n");
        if (item.empty()) continue;
        // A script answers "PROXY host:port" (or "HTTP host:port"); WinHTTP hands over the bare list.
        for (const std::string_view keyword : {"PROXY ", "HTTP "})
            if (StartsWithText(item, keyword))
                return ParseServer(Trim(item.substr(keyword.size()), " \t"), kWindowsProxyPort);
        // Tested before the bare form below, which would take the word for a host name.
        if (SameText(item, "DIRECT")) return std::nullopt;
        if (item.find(' ') == std::string::npos) return ProxyForScheme(item, Scheme::Http);
        return std::nullopt; // SOCKS and the like: not a proxy this client speaks to
    }
    return std::nullopt;
}

bool BypassListNames(std::string_view list, const HttpUrl& url) {
    for (std::string entry : Split(list, "; \t\r\n")) {
        if (SameText(entry, "<local>")) {
            // A plain name has no dot; the colon test keeps IPv6 addresses, which have no dot
            // either, from passing as one.
            if (url.host.find('.') == std::string::npos && url.host.find(':') == std::string::npos)
                return true;
            continue;
        }
        if (const std::size_t colons = entry.find("://"); colons != std::string::npos) {
            if (!SameText(entry.substr(0, colons), std::string(SchemeName(url.scheme)))) continue;
            entry.erase(0, colons + 3);
        }
        const auto parts = SplitHostPort(entry);
        if (!parts || parts->first.empty()) continue;
        // An entry without a port covers all of them, while "*.corp:8080" exempts only requests to
        // port 8080.
        if (parts->second && *parts->second != url.port) continue;
        if (WildcardMatch(parts->first, url.host)) return true;
    }
    return false;
}

std::optional<ProxyServer>
ProxyFromEnvironment(const HttpUrl& url,
                     const std::function<std::optional<std::string>(const char*)>& variable) {
    const auto first = [&](std::initializer_list<const char*> names) -> std::optional<std::string> {
        // A variable set to an empty value counts as unset, so the next name is tried.
        for (const char* name : names)
            if (std::optional<std::string> value = variable(name); value && !value->empty()) return value;
        return std::nullopt;
    };
    // curl reads http_proxy in lower case only: a web server's CGI sets HTTP_PROXY from a request header.
    std::optional<std::string> proxy =
        url.scheme == Scheme::Https ? first({"https_proxy", "HTTPS_PROXY"}) : first({"http_proxy"});
    if (!proxy) proxy = first({"all_proxy", "ALL_PROXY"});
    if (!proxy) return std::nullopt;
    // Exceptions are looked at before the proxy's text is parsed, so a malformed proxy raises
    // nothing for an exempt host.
    if (const std::optional<std::string> noProxy = first({"no_proxy", "NO_PROXY"});
        noProxy && NoProxyNames(*noProxy, url.host))
        return std::nullopt;

    std::string text = Trim(*proxy, " \t\r\n");
    if (const std::size_t colons = text.find("://"); colons != std::string::npos) {
        if (!SameText(text.substr(0, colons), "http"))
            throw EIdURIException("Proxy not supported (only http:// proxies are): " + text);
        text.erase(0, colons + 3);
    }
    const std::optional<ProxyServer> server = ParseServer(text, kCurlProxyPort);
    if (!server) throw EIdURIException("Invalid proxy: " + *proxy);
    return server;
}

bool NoProxyNames(std::string_view list, const std::string& host) {
    // One trailing dot is dropped here and from each name entry, so "example.com." and
    // "example.com" compare equal.
    std::string name = host;
    if (!name.empty() && name.back() == '.') name.pop_back();
    const std::optional<std::vector<std::uint8_t>> address = AddressBytes(name);
    for (std::string entry : Split(list, ",")) {
        entry = Trim(entry, " \t\r\n");
        if (entry == "*") return true;
        if (entry.empty()) continue;
        if (address) {
            std::size_t bits = address->size() * 8;
            if (const std::size_t slash = entry.find('/'); slash != std::string::npos) {
                const std::optional<std::int64_t> prefix = ParseDigits(entry.substr(slash + 1), 10, 3);
                if (!prefix) continue;
                bits = static_cast<std::size_t>(*prefix);
                entry.resize(slash);
            }
            if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']')
                entry = entry.substr(1, entry.size() - 2);
            const std::optional<std::vector<std::uint8_t>> listed = AddressBytes(entry);
            if (listed && SamePrefix(*listed, *address, bits)) return true;
            continue;
        }
        if (entry.front() == '.') entry.erase(0, 1);
        if (!entry.empty() && entry.back() == '.') entry.pop_back();
        if (SameText(entry, name)) return true;
        if (name.size() > entry.size() && name[name.size() - entry.size() - 1] == '.' &&
            SameText(name.substr(name.size() - entry.size()), entry))
            return true;
    }
    return false;
}

bool IsLoopbackHost(const std::string& host) {
    if (Lower(host) == "localhost") return true;
    const std::optional<std::vector<std::uint8_t>> address = AddressBytes(host);
    if (!address) return false;
    if (address->size() == 4) return (*address)[0] == 127;
    static const std::vector<std::uint8_t> kIPv6Loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return *address == kIPv6Loopback;
}

} // namespace http
