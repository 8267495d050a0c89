#include "core/http/url.h"

#include <algorithm>

#include "core/http/http_errors.h"
#include "core/http/limits.h"
#include "core/http/text.h"

namespace http {

namespace {

std::uint16_t ParsePort(const std::string& text, const std::string& url) {
    const std::optional<std::int64_t> port = ParseDigits(text, 10, kMaxPortDigits);
    if (!port || *port < 1 || *port > 65535) throw EIdURIException("Invalid port in URL: " + url);
    return static_cast<std::uint16_t>(*port);
}

} // namespace

std::string HttpUrl::Authority() const {
    return port == 80 ? host : host + ":" + std::to_string(port);
}

HttpUrl ParseUrl(const std::string& text) {
    const std::string url = Trim(text, " \t\r\n");
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) throw EIdURIException("Invalid URL: " + url);
    const std::string scheme = Lower(url.substr(0, schemeEnd));
    if (scheme == "https") throw EIdIOHandlerPropInvalid();
    if (scheme != "http") throw EIdUnknownProtocol();

    const auto authorityStart = schemeEnd + 3;
    const auto authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
    // User information is never sent: no authentication is configured.
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);

    HttpUrl result;
    if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
        result.port = ParsePort(authority.substr(colon + 1), url);
        authority.resize(colon);
    }
    if (authority.empty()) throw EIdURIException("No host in URL: " + url);
    result.host = authority;

    std::string target = url.substr(authorityEnd);
    target.resize(std::min(target.find('#'), target.size())); // a fragment never leaves the client
    result.target = target.empty() || target.front() != '/' ? '/' + target : target;
    return result;
}

std::string ResolveLocation(const HttpUrl& current, const std::string& text) {
    const std::string location = Trim(text, " \t\r\n");
    const auto colon = location.find(':');
    if (colon != std::string::npos && location.find_first_of("/?#") > colon) return location;
    if (location.rfind("//", 0) == 0) return "http:" + location;
    if (location.rfind('/', 0) == 0) return "http://" + current.Authority() + location;

    std::string path = current.target.substr(0, current.target.find('?'));
    if (location.empty()) return current.ToString();
    if (location.front() == '?') return "http://" + current.Authority() + path + location;
    path.resize(path.rfind('/') + 1);
    return "http://" + current.Authority() + path + location;
}

} // namespace http
