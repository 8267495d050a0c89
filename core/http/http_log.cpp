/*
 * Turns the HTTP client's events into single log lines. The methods of HttpLog build their text,
 * with URLs passed through UrlForLog, and hand it to Write, which adds the prefix and calls the
 * sink. Exceptions are swallowed on the way, so a failing log loses a line but does not disturb
 * the transfer.
 */
#include "core/http/http_log.h"

#include "core/http/response_reader.h"

#include <cstdio>
#include <ctime>

namespace {

// The answer's headers worth a line: what the body is and where it comes from. Set-Cookie and the rest
// stay out.
constexpr const char* kLoggedHeaders[] = {"Content-Length", "Content-Range", "ETag", "Location"};

} // namespace

std::string UrlForLog(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const std::size_t authority = scheme + 3;
    const std::size_t end = url.find_first_of("/?#", authority);
    // Searching only up to the end of the authority keeps an '@' in the path or query from
    // counting; taking the last one there removes a password that itself contains '@'.
    const std::size_t at = url.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < authority) return std::string(url);
    return std::string(url.substr(0, authority)) + std::string(url.substr(at + 1));
}

std::string UtcNowText() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    // The Windows function takes its arguments in the opposite order to gmtime_r.
    gmtime_s(&parts, &now);
#else
    gmtime_r(&now, &parts);
#endif
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

void HttpLog::Write(const std::string& text) noexcept {
    try {
        sink_.Line(prefix_ + text);
    } catch (...) {
    }
}

// Building the line can throw before Write is reached, hence a try block here as well: an
// exception leaving a noexcept function would end the program.
void HttpLog::Request(std::string_view method, const std::string& url, std::string_view proxy) noexcept {
    try {
        std::string line(method);
        line += ' ';
        line += UrlForLog(url);
        if (!proxy.empty()) {
            line += " through the proxy ";
            line += UrlForLog(proxy);
        }
        Write(line);
    } catch (...) {
    }
}

void HttpLog::Response(const http::ResponseHead& head) noexcept {
    try {
        std::string line = head.statusLine;
        for (const char* name : kLoggedHeaders)
            if (const std::string* value = head.Find(name))
                line += std::string("; ") + name + ": " +
                        (std::string_view(name) == "Location" ? UrlForLog(*value) : *value);
        Write(line);
    } catch (...) {
    }
}

void HttpLog::Tls(const TlsOutcome& outcome) noexcept {
    try {
        if (outcome.failure.empty()) {
            Write("TLS with " + outcome.host + ": " + outcome.protocol + ", the certificate is valid");
            return;
        }
        std::string line =
            "TLS with " + outcome.host + " failed: " + outcome.failureClass + ": " + outcome.failure;
        if (outcome.systemCode != 0 || !outcome.systemName.empty()) {
            char code[24];
            // The cast makes a negative 32-bit code print as its bit pattern, and 10 prints as
            // 0x0000000A; the buffer also has room for the 16 digits of a 64-bit long.
            std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(outcome.systemCode));
            line += " (system: " + std::string(code) +
                    (outcome.systemName.empty() ? "" : " " + outcome.systemName) + ")";
        }
        // The computer's time stands beside the dates so that a wrong clock can be told from an
        // expired certificate.
        if (!outcome.validFrom.empty() || !outcome.validUntil.empty())
            line += "; the certificate is valid from " + outcome.validFrom + " until " + outcome.validUntil +
                    ", and this computer's clock says " + UtcNowText();
        Write(line);
    } catch (...) {
    }
}

void HttpLog::Retry(std::string_view cause, std::chrono::milliseconds wait) noexcept {
    try {
        Write("trying again in " + std::to_string(wait.count()) + " ms after " + std::string(cause));
    } catch (...) {
    }
}

void HttpLog::Note(std::string_view line) noexcept {
    try {
        Write(std::string(line));
    } catch (...) {
    }
}
