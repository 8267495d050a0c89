#pragma once

#include <string>

#include "core/http/http_settings.h"
#include "core/http/url.h"

namespace http {

// The bytes of a GET for url: request line, then "Cache-control", "Host" (with ":port" only when the
// port is not 80), "Accept", "User-Agent" and "Cookie" (when cookies is not empty), each line ending
// in CR LF, then an empty line. Empty settings are not sent.
std::string BuildGetRequest(const HttpUrl& url, const TIdHTTPRequest& request, const std::string& cookies);

} // namespace http
