#pragma once

#include <string>
#include <vector>

#include "core/http/http_settings.h"
#include "core/http/url.h"

namespace http {

// One header line of a request, written as "name: value".
struct RequestHeader {
    std::string name;
    std::string value;
};

// Header lines that a request adds after the fixed ones, in their order (a range and its validator).
using RequestHeaders = std::vector<RequestHeader>;

// Where a request goes: to the server itself ("GET /path"), or to an HTTP proxy that forwards it, which
// needs the whole URL ("GET http://host:port/path", RFC 9112 section 3.2.2).
enum class RequestForm { Origin, Absolute };

// The bytes of a GET for url: the request line (its target in form), then the fixed headers "Cache-control",
// "Host" (with
// ":port" only when the port is not the scheme's default), "Accept", "User-Agent" and "Cookie" (when
// cookies is not empty), then extra in its order; each line ends in CR LF, and an empty line ends the
// head. Empty settings are not sent. Raises EIdInvalidRequestHeader for an extra header whose name is not
// a token or whose value holds a line break or a control character.
std::string BuildGetRequest(const HttpUrl& url, const TIdHTTPRequest& request, const std::string& cookies,
                            const RequestHeaders& extra = {}, RequestForm form = RequestForm::Origin);

} // namespace http
