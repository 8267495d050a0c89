/*
 * Builds the text of a GET request in memory. BuildGetRequest checks the extra headers, gathers
 * the fixed and extra ones in one list in sending order, then writes the request line, the list
 * and the closing empty line.
 */
#include "core/http/request.h"

#include <algorithm>
#include <cstring>

#include "core/http/http_errors.h"

namespace http {

namespace {

// RFC 9110 section 5.6.2: a field name is a token.
bool IsToken(const std::string& text) {
    constexpr const char* kTokenMarks = "!#$%&'*+-.^_`|~";
    // all_of is true for an empty text, so an empty name has to be refused separately.
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
               std::strchr(kTokenMarks, c) != nullptr;
    });
}

// RFC 9110 section 5.5: a field value is visible characters, blanks and bytes above 127; a line break
// in it would end the line and start another header.
bool IsFieldValue(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, a byte such as 0xE9 is negative and would pass for a control
        // character without this cast.
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7F;
    });
}

} // namespace

std::string BuildGetRequest(const HttpUrl& url, const TIdHTTPRequest& request, const std::string& cookies,
                            const RequestHeaders& extra, RequestForm form) {
    // Checked before any text is built, so a bad header yields an exception and no partial
    // request.
    for (const RequestHeader& header : extra)
        if (!IsToken(header.name) || !IsFieldValue(header.value)) throw EIdInvalidRequestHeader();

    RequestHeaders headers;
    if (!request.CacheControl.empty()) headers.push_back({"Cache-control", request.CacheControl});
    // Added without a condition, since HTTP/1.1 requires Host in every request.
    headers.push_back({"Host", url.Authority()});
    if (!request.Accept.empty()) headers.push_back({"Accept", request.Accept});
    if (!request.UserAgent.empty()) headers.push_back({"User-Agent", request.UserAgent});
    if (!cookies.empty()) headers.push_back({"Cookie", cookies});
    // Nothing is merged: an extra header named like a fixed one becomes a second line.
    headers.insert(headers.end(), extra.begin(), extra.end());

    std::string text =
        "GET " + (form == RequestForm::Absolute ? url.ToString() : url.target) + " HTTP/1.1\r\n";
    for (const RequestHeader& header : headers)
        text.append(header.name).append(": ").append(header.value).append("\r\n");
    text += "\r\n";
    return text;
}

} // namespace http
