#pragma once

#include <cstdint>
#include <string>

namespace http {

// An http URL split for a request: the target (path, document and query) is sent as written, without
// adding any percent-encoding.
struct HttpUrl {
    std::string host;
    std::uint16_t port = 80;
    std::string target; // "/" when the URL has no path

    // "host" on port 80, "host:port" otherwise: the "Host" header's value and the URL's authority.
    std::string Authority() const;
    std::string ToString() const { return "http://" + Authority() + target; }
};

// Splits an absolute URL. Raises EIdIOHandlerPropInvalid for https (only plain HTTP is spoken),
// EIdUnknownProtocol for other schemes and EIdURIException when there is no host or a bad port.
HttpUrl ParseUrl(const std::string& url);

// The absolute URL a "Location" value points to, resolved against the URL that answered with it by
// RFC 3986 section 5.2 (dot segments removed, query and fragment as the reference gives them). The
// fragment stays in the result; ParseUrl drops it.
std::string ResolveLocation(const HttpUrl& current, const std::string& location);

} // namespace http
