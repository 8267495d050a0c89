#include "core/http/http_errors.h"

EIdSocketError::EIdSocketError(int lastError, const std::string& systemText)
    : EIdException("Socket Error # " + std::to_string(lastError) +
                   (systemText.empty() ? std::string() : " " + systemText)),
      lastError_(lastError) {}

EIdHTTPProtocolException::EIdHTTPProtocolException(int errorCode, std::string statusLine,
                                                   std::string errorMessage)
    : EIdException(statusLine), errorCode_(errorCode), statusLine_(std::move(statusLine)),
      errorMessage_(std::move(errorMessage)) {}

EIdBodyIncomplete::EIdBodyIncomplete(std::int64_t received, std::int64_t announced)
    : EIdException("Connection closed after " + std::to_string(received) + " of " +
                   std::to_string(announced) + " bytes of the body."),
      received_(received), announced_(announced) {}
