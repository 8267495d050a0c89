/*
 * Parses a "Content-Range" value by finding its separators first and then reading the three
 * numbers between them; whatever does not fit gives an empty result, not an error.
 */
#include "core/http/content_range.h"

#include "core/http/limits.h"
#include "core/http/text.h"

namespace http {

std::optional<ContentRange> ParseContentRange(const std::string& value) {
    const std::string text = Trim(value);
    // The unit is a token, compared without regard to case (RFC 9110 section 14.1).
    const std::size_t space = text.find(' ');
    if (space == std::string::npos || !SameText(text.substr(0, space), "bytes")) return std::nullopt;
    const std::string range = Trim(text.substr(space + 1));
    const std::size_t dash = range.find('-');
    const std::size_t slash = range.find('/');
    if (dash == std::string::npos || slash == std::string::npos || slash < dash) return std::nullopt;

    const auto first = ParseDigits(std::string_view(range).substr(0, dash), 10, kMaxLengthDigits);
    const auto last =
        ParseDigits(std::string_view(range).substr(dash + 1, slash - dash - 1), 10, kMaxLengthDigits);
    if (!first || !last || *last < *first) return std::nullopt;
    ContentRange result{*first, *last, std::nullopt};
    const std::string_view complete = std::string_view(range).substr(slash + 1);
    if (complete != "*") {
        result.complete = ParseDigits(complete, 10, kMaxLengthDigits);
        // Positions count from 0, so "0-99/100" passes and "0-100/100" does not.
        if (!result.complete || result.last >= *result.complete) return std::nullopt;
    }
    return result;
}

} // namespace http
