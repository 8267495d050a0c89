/*
 * Turns text into the parts an HTTP request needs and works out where a redirect leads. ParseUrl
 * trims and cuts an absolute URL into an HttpUrl, and Authority and ToString build text back from
 * one. ResolveLocation runs that text and the reference through SplitUri, picks each part from one
 * or the other and joins them with Recompose. Its result is plain text that ParseUrl must still
 * check, since resolving refuses no scheme, host or port. No state is shared between calls.
 */
#include "core/http/url.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/http/http_errors.h"
#include "core/http/limits.h"
#include "core/http/text.h"

namespace http {

namespace {

std::uint16_t ParsePort(const std::string& text, const std::string& url) {
    const std::optional<std::int64_t> port = ParseDigits(text, 10, kMaxPortDigits);
    // The range is tested on the 64-bit value, before the cast: 65536 would otherwise narrow to
    // port 0.
    if (!port || *port < 1 || *port > 65535) throw EIdURIException("Invalid port in URL: " + url);
    return static_cast<std::uint16_t>(*port);
}

// The five parts of a URI reference (RFC 3986 appendix B); a part that is absent differs from one that
// is present and empty.
struct UriParts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// Cuts from left to right, pos marking the first character not yet taken. "//h/a?q#f" gives no
// scheme, authority "h", path "/a", query "q" and fragment "f".
UriParts SplitUri(const std::string& text) {
    UriParts parts;
    std::size_t pos = 0;
    // The colon ends a scheme only when it comes before any other delimiter, so the one in "a/b:c"
    // stays in the path.
    if (const auto colon = text.find_first_of(":/?#");
        colon != std::string::npos && colon > 0 && text[colon] == ':') {
        parts.scheme = text.substr(0, colon);
        pos = colon + 1;
    }
    if (text.compare(pos, 2, "//") == 0) {
        // npos is the largest size, so min turns "not found" into the end of the text.
        const auto end = std::min(text.find_first_of("/?#", pos + 2), text.size());
        parts.authority = text.substr(pos + 2, end - pos - 2);
        pos = end;
    }
    const auto pathEnd = std::min(text.find_first_of("?#", pos), text.size());
    parts.path = text.substr(pos, pathEnd - pos);
    pos = pathEnd;
    if (pos < text.size() && text[pos] == '?') {
        const auto end = std::min(text.find('#', pos), text.size());
        parts.query = text.substr(pos + 1, end - pos - 1);
        pos = end;
    }
    // Only a '#' can stand here, because the path and the query both stop at it.
    if (pos < text.size()) parts.fragment = text.substr(pos + 1);
    return parts;
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string input) {
    // Segments move from input to output with their leading slash. "/a/b/../c" grows to "/a/b",
    // falls back to "/a" at "/../" and ends as "/a/c".
    std::string output;
    // On an empty output this does nothing, so "/../x" cannot climb above the root and gives "/x".
    const auto dropLastSegment = [&] { output.resize(std::min(output.rfind('/'), output.size())); };
    const auto rest = [&](std::size_t in) { return std::string_view(input).substr(in); };
    std::size_t in = 0;
    while (in < input.size()) {
        const std::string_view remaining = rest(in);
        if (remaining.starts_with("../")) {
            in += 3;
        } else if (remaining.starts_with("./")) {
            in += 2;
        } else if (remaining.starts_with("/./")) {
            in += 2;
        } else if (remaining == "/.") {
            // A final "/." must leave its slash: the dot is overwritten and the next round copies
            // it, so "/a/." becomes "/a/".
            input[++in] = '/';
        } else if (remaining.starts_with("/../")) {
            in += 3;
            dropLastSegment();
        } else if (remaining == "/..") {
            in += 2;
            // The second dot becomes the slash that the next round copies, so "/a/b/.." ends as
            // "/a/" and not "/a".
            input[in] = '/';
            dropLastSegment();
        } else if (remaining == "." || remaining == "..") {
            in = input.size();
        } else {
            // Searching from in + 1 skips the segment's own leading slash, so each round takes at
            // least one character and the loop ends.
            const auto end = std::min(input.find('/', in + 1), input.size());
            output.append(input, in, end - in);
            in = end;
        }
    }
    return output;
}

// RFC 3986 section 5.2.3.
std::string Merge(const UriParts& base, const std::string& path) {
    // Without the slash, host and path would run together: "//h" and "a" would read as "//ha".
    if (base.authority && base.path.empty()) return "/" + path;
    const auto slash = base.path.rfind('/');
    // Everything after the base's last slash is replaced: "/a/b" with "c" gives "/a/c".
    return slash == std::string::npos ? path : base.path.substr(0, slash + 1) + path;
}

// RFC 3986 section 5.3.
std::string Recompose(const UriParts& parts) {
    std::string text;
    if (parts.scheme) text += *parts.scheme + ":";
    if (parts.authority) text += "//" + *parts.authority;
    text += parts.path;
    // Tests presence, not emptiness, so a reference ending in a bare "?" keeps it.
    if (parts.query) text += "?" + *parts.query;
    if (parts.fragment) text += "#" + *parts.fragment;
    return text;
}

} // namespace

std::uint16_t DefaultPort(Scheme scheme) {
    return scheme == Scheme::Https ? 443 : 80;
}

std::string HttpUrl::Authority() const {
    // A colon in host can only be told from the port's by the brackets: "::1" on port 8080 must
    // read "[::1]:8080".
    const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return port == DefaultPort(scheme) ? name : name + ":" + std::to_string(port);
}

std::string HttpUrl::ToString() const {
    return (scheme == Scheme::Https ? "https://" : "http://") + Authority() + target;
}

HttpUrl ParseUrl(const std::string& text) {
    const std::string url = Trim(text, " \t\r\n");
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) throw EIdURIException("Invalid URL: " + url);
    // Lowered for the comparison only; the host and target keep their case.
    const std::string schemeName = Lower(url.substr(0, schemeEnd));
    if (schemeName != "http" && schemeName != "https") throw EIdUnknownProtocol();
    HttpUrl result;
    result.scheme = schemeName == "https" ? Scheme::Https : Scheme::Http;
    result.port = DefaultPort(result.scheme);

    const auto authorityStart = schemeEnd + 3;
    // Ending the authority first keeps an '@' or ':' in the path or query from being read as user
    // information or a port.
    const auto authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
    // User information is never sent: no authentication is configured.
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);

    // RFC 3986 section 3.2.2: an IPv6 address stands in brackets, which are no part of the host.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) throw EIdURIException("Invalid IPv6 address in URL: " + url);
        // For "[::1]:8080", close is 4, the address is "::1" and rest is ":8080".
        const std::string address = authority.substr(1, close - 1);
        // RFC 6874's zone identifier names an interface of this machine: meaningless to a server, and
        // the Host header could not carry it.
        if (address.find('%') != std::string::npos)
            throw EIdURIException("IPv6 zone identifiers are not supported: " + url);
        if (address.empty() || address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos ||
            address.find(':') == std::string::npos)
            throw EIdURIException("Invalid IPv6 address in URL: " + url);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') throw EIdURIException("Invalid URL: " + url);
            result.port = ParsePort(rest.substr(1), url);
        }
        result.host = address;
    } else {
        if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
            result.port = ParsePort(authority.substr(colon + 1), url);
            authority.resize(colon);
        }
        if (authority.empty()) throw EIdURIException("No host in URL: " + url);
        result.host = authority;
    }

    std::string target = url.substr(authorityEnd);
    target.resize(std::min(target.find('#'), target.size())); // a fragment never leaves the client
    result.target = target.empty() || target.front() != '/' ? '/' + target : target;
    return result;
}

std::string ResolveLocation(const HttpUrl& current, const std::string& location) {
    const UriParts base = SplitUri(current.ToString());
    const UriParts reference = SplitUri(Trim(location, " \t\r\n"));
    // RFC 3986 section 5.2.2, the strict form: a reference with a scheme stands on its own.
    UriParts target;
    if (reference.scheme) {
        target = reference;
        target.path = RemoveDotSegments(reference.path);
    } else {
        target.scheme = base.scheme;
        if (reference.authority) {
            target.authority = reference.authority;
            target.path = RemoveDotSegments(reference.path);
            target.query = reference.query;
        } else {
            target.authority = base.authority;
            if (reference.path.empty()) {
                target.path = base.path;
                // An empty reference keeps the base's query; one that is present, even if empty,
                // replaces it.
                target.query = reference.query ? reference.query : base.query;
            } else {
                target.path = RemoveDotSegments(reference.path.front() == '/' ? reference.path
                                                                              : Merge(base, reference.path));
                target.query = reference.query;
            }
        }
    }
    // Set for every branch, and never taken from the base.
    target.fragment = reference.fragment;
    return Recompose(target);
}

} // namespace http
