/*
 * Builds the exceptions whose text depends on values known only when they are raised. The
 * constructors put these values into the message handed to EIdException and keep the numbers in
 * fields too, so that a handler can read them without parsing what().
 */
#include "core/http/http_errors.h"

// With an empty systemText the message ends at the number, as in "Socket Error # 104", with no
// trailing space.
EIdSocketError::EIdSocketError(int lastError, const std::string& systemText)
    : EIdException("Socket Error # " + std::to_string(lastError) +
                   (systemText.empty() ? std::string() : " " + systemText)),
      lastError_(lastError) {}

// The base is built first and copies statusLine, so it can be moved into the member afterwards;
// errorMessage stays out of what().
EIdHTTPProtocolException::EIdHTTPProtocolException(int errorCode, std::string statusLine,
                                                   std::string errorMessage)
    : EIdException(statusLine), errorCode_(errorCode), statusLine_(std::move(statusLine)),
      errorMessage_(std::move(errorMessage)) {}

EIdBodyIncomplete::EIdBodyIncomplete(std::int64_t received, std::int64_t announced)
    : EIdException("Connection closed after " + std::to_string(received) + " of " +
                   std::to_string(announced) + " bytes of the body."),
      received_(received), announced_(announced) {}

EIdBodyTruncated::EIdBodyTruncated(std::int64_t received)
    : EIdException("Connection closed without TLS close_notify after " + std::to_string(received) +
                   " bytes of a body without length."),
      received_(received) {}

EIdBodyTooLarge::EIdBodyTooLarge(std::int64_t maximum)
    : EIdException("Body larger than the allowed " + std::to_string(maximum) + " bytes."), maximum_(maximum) {
}

EIdNotEnoughDiskSpace::EIdNotEnoughDiskSpace(std::int64_t needed, std::int64_t available)
    : EIdException("Not enough disk space for the package: " + std::to_string(needed) + " bytes needed, " +
                   std::to_string(available) + " free."),
      needed_(needed), available_(available) {}
