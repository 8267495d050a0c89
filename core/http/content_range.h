#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace http {

// The part of a representation that a 206 answer carries (RFC 9110 section 14.4): bytes first to last,
// both included, of a representation of complete bytes (empty when the server gave "*").
struct ContentRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::optional<std::int64_t> complete;
};

// Splits a "Content-Range" value of the form "bytes first-last/complete" or "bytes first-last/*";
// empty for any other unit, for an unsatisfied range ("bytes */complete"), for a last below first and
// for a last at or past a complete length given.
std::optional<ContentRange> ParseContentRange(const std::string& value);

} // namespace http
