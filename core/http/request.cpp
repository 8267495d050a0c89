#include "core/http/request.h"

namespace http {

std::string BuildGetRequest(const HttpUrl& url, const TIdHTTPRequest& request, const std::string& cookies) {
    std::string text = "GET " + url.target + " HTTP/1.1\r\n";
    if (!request.CacheControl.empty()) text += "Cache-control: " + request.CacheControl + "\r\n";
    text += "Host: " + url.Authority() + "\r\n";
    if (!request.Accept.empty()) text += "Accept: " + request.Accept + "\r\n";
    if (!request.UserAgent.empty()) text += "User-Agent: " + request.UserAgent + "\r\n";
    if (!cookies.empty()) text += "Cookie: " + cookies + "\r\n";
    text += "\r\n";
    return text;
}

} // namespace http
