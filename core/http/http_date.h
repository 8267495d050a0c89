#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace http {

// Seconds since 1970-01-01 00:00:00 UTC of an HTTP-date in any of its three forms (RFC 9110 section
// 5.6.7): "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT" (its two-digit year read as
// the section says, within 50 years of `currentYear`) and "Sun Nov  6 08:49:37 1994". Empty for anything
// else, and for a day or time that does not exist.
std::optional<std::int64_t> ParseHttpDate(const std::string& text, int currentYear);

} // namespace http
