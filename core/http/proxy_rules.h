// How the proxy settings people write are read: Windows' lists (Internet Options, WinHTTP, a configuration
// script's answer) and the environment variables curl reads. Plain functions of text, so that every rule
// is tested natively from tables (tests/core/http/proxy_rules_test.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/http/url.h"

namespace http {

// An HTTP proxy a request goes through: the client connects to it instead of the server.
struct ProxyServer {
    std::string host; // a name or an address (an IPv6 one without its brackets)
    std::uint16_t port = 0;

    bool operator==(const ProxyServer&) const = default;
};

// The proxy a Windows proxy list gives a URL of scheme: entries separated by ";" or blanks, each
// "[scheme=][http://]host[:port]". An entry for the URL's scheme comes before one for every scheme; an
// entry for another scheme ("ftp=", "socks=") is not for it. A proxy without a port listens on 80. Empty
// when no entry serves the scheme. A script's answer ("PROXY host:port; DIRECT") is read the same way,
// up to its first entry: DIRECT (or nothing) is no proxy.
std::optional<ProxyServer> ProxyForScheme(std::string_view list, Scheme scheme);
std::optional<ProxyServer> ProxyFromScriptAnswer(std::string_view answer);

// Whether a Windows bypass list names url's host: entries separated by ";" or blanks; "<local>" names
// every host without a dot in its name; "*" in an entry stands for any text; an entry may carry a scheme
// ("http://") and a port, which must then be the URL's. Names compare without regard to case.
bool BypassListNames(std::string_view list, const HttpUrl& url);

// The proxy the environment gives url, as curl reads it: "http_proxy" (lower case only) for http,
// "https_proxy" or "HTTPS_PROXY" for https, else "all_proxy" or "ALL_PROXY"; none when "no_proxy" (or
// "NO_PROXY") names the host. A proxy is "[http://]host[:port]" (1080 when it has no port). variable
// reads one variable (empty when it is not set). Raises EIdURIException for a proxy the client cannot
// use: another scheme (socks5://, https://) or no host.
std::optional<ProxyServer>
ProxyFromEnvironment(const HttpUrl& url,
                     const std::function<std::optional<std::string>(const char*)>& variable);

// Whether a curl "no_proxy" list names host: entries separated by commas (blanks around them dropped); "*"
// names every host; a name names itself and the names under it ("example.com" and ".example.com" both
// name "www.example.com"); an address names itself, or with "/bits" every address that starts with as
// many of its bits; IPv6 addresses are written without brackets.
bool NoProxyNames(std::string_view list, const std::string& host);

// Whether host is this computer itself: "localhost" (any case), an address in 127.0.0.0/8, or ::1. No
// configuration script or auto-detection is asked about it: a proxy would reach its own loopback, never
// this computer's, and the search would only make every local server wait.
bool IsLoopbackHost(const std::string& host);

} // namespace http
