#pragma once

#include <cstdint>
#include <string>

// An http URL split for a request: the target (path, document and query) is sent as written, without
// adding any percent-encoding.
struct THttpUrl {
    std::string Host;
    std::uint16_t Port = 80;
    std::string Target; // "/" when the URL has no path

    // "host" on port 80, "host:port" otherwise: the "Host" header's value and the URL's authority.
    std::string Authority() const;
    std::string ToString() const { return "http://" + Authority() + Target; }
};

// Splits an absolute URL. Raises EIdIOHandlerPropInvalid for https (only plain HTTP is spoken),
// EIdUnknownProtocol for other schemes and EIdURIException when there is no host or a bad port.
THttpUrl ParseUrl(const std::string& url);

// The absolute URL a "Location" value points to, seen from the URL that answered with it: a full URL
// stands as it is, "//host/..." keeps the scheme, "/path" keeps the host, anything else is relative to
// the current document's folder.
std::string ResolveLocation(const THttpUrl& current, const std::string& location);
