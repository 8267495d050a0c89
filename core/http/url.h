#pragma once

#include <cstdint>
#include <string>

namespace http {

enum class Scheme { Http, Https };

// The port a URL of that scheme means when it names none: 80 for http, 443 for https.
std::uint16_t DefaultPort(Scheme scheme);

// An http or https URL split for a request: the target (path, document and query) is sent as written,
// without adding any percent-encoding.
struct HttpUrl {
    Scheme scheme = Scheme::Http;
    std::string host; // an IPv6 address without its brackets
    std::uint16_t port = 80;
    std::string target; // "/" when the URL has no path

    // "host" on the scheme's default port, "host:port" otherwise, an IPv6 address in brackets: the "Host"
    // header's value and the URL's authority.
    std::string Authority() const;
    std::string ToString() const;
};

// Splits an absolute URL. Raises EIdUnknownProtocol for schemes other than http and https, and
// EIdURIException when there is no host, a bad port, or an IPv6 address that is malformed or carries a
// zone identifier ("[fe80::1%25eth0]").
HttpUrl ParseUrl(const std::string& url);

// The absolute URL a "Location" value points to, resolved against the URL that answered with it by
// RFC 3986 section 5.2 (dot segments removed, query and fragment as the reference gives them). The
// fragment stays in the result; ParseUrl drops it.
std::string ResolveLocation(const HttpUrl& current, const std::string& location);

} // namespace http
