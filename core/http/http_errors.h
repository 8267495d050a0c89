#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

// Every failure of the HTTP client is an EIdException, so callers can catch the whole area at once.
// ClassName() gives the type's name for diagnostics ("EIdReadTimeout: Read timed out.").
class EIdException : public std::runtime_error {
public:
    explicit EIdException(const std::string& message) : std::runtime_error(message) {}
    virtual const char* ClassName() const noexcept { return "EIdException"; }
};

#define VALDERA_ID_EXCEPTION(Name, Base, Text)                                                               \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        Name() : Base(Text) {}                                                                               \
        const char* ClassName() const noexcept override { return #Name; }                                    \
    }

VALDERA_ID_EXCEPTION(EIdConnectTimeout, EIdException, "Connect timed out.");
VALDERA_ID_EXCEPTION(EIdReadTimeout, EIdException, "Read timed out.");
VALDERA_ID_EXCEPTION(EIdConnClosedGracefully, EIdException, "Connection Closed Gracefully.");
VALDERA_ID_EXCEPTION(EIdReadLnMaxLineLengthExceeded, EIdException, "Max line length exceeded.");
VALDERA_ID_EXCEPTION(EIdTooManyRedirects, EIdException, "Too many redirects");
VALDERA_ID_EXCEPTION(EIdConnectException, EIdException, "Could not connect.");
VALDERA_ID_EXCEPTION(EIdRequestInProgress, EIdException, "A request is already in progress.");
VALDERA_ID_EXCEPTION(EIdHeaderTooLarge, EIdException, "Response header too large.");
VALDERA_ID_EXCEPTION(EIdTooManyInterimAnswers, EIdException, "Too many interim responses.");
VALDERA_ID_EXCEPTION(EIdTransferTooSlow, EIdException, "Transfer too slow.");
// A header a request was asked to add that would not be one header line (the caller's fault, not the
// server's).
VALDERA_ID_EXCEPTION(EIdInvalidRequestHeader, EIdException, "Invalid request header.");

// An answer that is not HTTP the client can follow (a chunk size that is no number, a URL it cannot split).
class EIdInvalidResponse : public EIdException {
public:
    using EIdException::EIdException;
    const char* ClassName() const noexcept override { return "EIdInvalidResponse"; }
};

// RFC 9112 section 6.3: a "Content-Length" that is not one number (not digits, too many of them, two
// different values) leaves the body without a known end.
VALDERA_ID_EXCEPTION(EIdInvalidContentLength, EIdInvalidResponse, "Invalid Content-Length.");
// A multipart boundary longer than RFC 2046 allows.
VALDERA_ID_EXCEPTION(EIdBoundaryTooLong, EIdInvalidResponse, "Multipart boundary too long.");

// A redirect from an https URL to a plain http one: what was asked for over TLS would come without it.
VALDERA_ID_EXCEPTION(EIdRedirectDowngrade, EIdException, "Redirect from https to http refused.");

// A TLS connection that could not be set up, or that failed once set up. Each way a set-up fails has a
// class of its own, whose text says which; all of them come before any request is sent.
class EIdTlsError : public EIdException {
public:
    using EIdException::EIdException;
    const char* ClassName() const noexcept override { return "EIdTlsError"; }

    // The system's own code and its name where the failure is the system's verdict ("CERT_E_EXPIRED",
    // 0x800B0101; "X509_V_ERR_CERT_HAS_EXPIRED", 10), for the run's log; 0 and empty otherwise.
    long SystemCode() const noexcept { return systemCode_; }
    const std::string& SystemName() const noexcept { return systemName_; }
    void SetSystemReason(long code, std::string name) {
        systemCode_ = code;
        systemName_ = std::move(name);
    }

private:
    long systemCode_ = 0;
    std::string systemName_;
};

VALDERA_ID_EXCEPTION(EIdTlsUntrustedCertificate, EIdTlsError,
                     "TLS: the server's certificate is not trusted (its chain leads to no trusted root).");
VALDERA_ID_EXCEPTION(EIdTlsWrongHost, EIdTlsError, "TLS: the server's certificate is for another host name.");
VALDERA_ID_EXCEPTION(EIdTlsClosedDuringHandshake, EIdTlsError,
                     "TLS: the server closed the connection during the handshake.");

// A certificate of the server's chain is not valid at the computer's date: expired, or not valid yet (a
// clock set years back makes every certificate so). Carries the dates the certificate is valid between,
// as "AAAA-MM-DD HH:MM:SS UTC", where the check could tell which certificate it was.
class EIdTlsCertificateExpired : public EIdTlsError {
public:
    explicit EIdTlsCertificateExpired(std::string validFrom = {}, std::string validUntil = {})
        : EIdTlsError("TLS: the server's certificate has expired or is not valid yet."),
          validFrom_(std::move(validFrom)), validUntil_(std::move(validUntil)) {}
    const char* ClassName() const noexcept override { return "EIdTlsCertificateExpired"; }
    const std::string& ValidFrom() const noexcept { return validFrom_; }
    const std::string& ValidUntil() const noexcept { return validUntil_; }

private:
    std::string validFrom_;
    std::string validUntil_;
};

// The handshake failed for a reason of the protocol (no common version or cipher, bytes that are not
// TLS, an alert from the server); the text ends with what the system's TLS said.
class EIdTlsHandshakeFailed : public EIdTlsError {
public:
    explicit EIdTlsHandshakeFailed(const std::string& detail)
        : EIdTlsError("TLS: the handshake failed: " + detail) {}
    const char* ClassName() const noexcept override { return "EIdTlsHandshakeFailed"; }
};

// The server's certificate was refused for another reason than the three above (revoked, not meant for
// servers, a broken signature); the text ends with the system's reason.
class EIdTlsCertificateRefused : public EIdTlsError {
public:
    explicit EIdTlsCertificateRefused(const std::string& detail)
        : EIdTlsError("TLS: the server's certificate is refused: " + detail) {}
    const char* ClassName() const noexcept override { return "EIdTlsCertificateRefused"; }
};

#undef VALDERA_ID_EXCEPTION

// A URL the client cannot split into host, port and target.
class EIdURIException : public EIdException {
public:
    using EIdException::EIdException;
    const char* ClassName() const noexcept override { return "EIdURIException"; }
};

// A scheme other than http or https in a URL or redirect.
class EIdUnknownProtocol : public EIdException {
public:
    EIdUnknownProtocol() : EIdException("Unknown Protocol") {}
    const char* ClassName() const noexcept override { return "EIdUnknownProtocol"; }
};

// A system socket call failed; LastError() is errno / WSAGetLastError() (or the resolver's code).
class EIdSocketError : public EIdException {
public:
    EIdSocketError(int lastError, const std::string& systemText);
    int LastError() const noexcept { return lastError_; }
    const char* ClassName() const noexcept override { return "EIdSocketError"; }

private:
    int lastError_;
};

// Any status the client does not accept: the code (-1 when the status line has none), the status line
// as received and the response body as text (its first kMaxErrorBodyKept bytes).
class EIdHTTPProtocolException : public EIdException {
public:
    EIdHTTPProtocolException(int errorCode, std::string statusLine, std::string errorMessage);
    int ErrorCode() const noexcept { return errorCode_; }
    const std::string& StatusLine() const noexcept { return statusLine_; }
    const std::string& ErrorMessage() const noexcept { return errorMessage_; }
    const char* ClassName() const noexcept override { return "EIdHTTPProtocolException"; }

private:
    int errorCode_;
    std::string statusLine_;
    std::string errorMessage_;
};

// RFC 9110 section 15.5.8: a proxy on the way asks for credentials that this client cannot give (Basic,
// or Negotiate and NTLM when the logged-on user's own were refused). Waiting will not help: someone must
// give this computer a way out.
class EIdProxyAuthenticationRequired : public EIdHTTPProtocolException {
public:
    explicit EIdProxyAuthenticationRequired(std::string statusLine)
        : EIdHTTPProtocolException(407, std::move(statusLine), {}) {}
    const char* ClassName() const noexcept override { return "EIdProxyAuthenticationRequired"; }
};

// A body longer than the largest allowed (MaxBodySize), refused before the destination is sized
// for it or, when its length is not announced, before the write that would go past the limit.
class EIdBodyTooLarge : public EIdException {
public:
    explicit EIdBodyTooLarge(std::int64_t maximum);
    std::int64_t Maximum() const noexcept { return maximum_; }
    const char* ClassName() const noexcept override { return "EIdBodyTooLarge"; }

private:
    std::int64_t maximum_;
};

// A package whose announced length is more than the free space of the destination's volume, refused
// before anything is written.
class EIdNotEnoughDiskSpace : public EIdException {
public:
    EIdNotEnoughDiskSpace(std::int64_t needed, std::int64_t available);
    std::int64_t Needed() const noexcept { return needed_; }
    std::int64_t Available() const noexcept { return available_; }
    const char* ClassName() const noexcept override { return "EIdNotEnoughDiskSpace"; }

private:
    std::int64_t needed_;
    std::int64_t available_;
};

// A 206 answer to a request for the rest of a file that does not carry exactly that rest: no
// Content-Range, or one that starts at another byte, ends past the file's length, gives another length
// or none without If-Range to vouch for the version, or covers other bytes than its Content-Length.
// Refused before any byte of its body is written.
class EIdPartialContentRefused : public EIdException {
public:
    explicit EIdPartialContentRefused(const std::string& reason)
        : EIdException("Partial answer refused: " + reason + ".") {}
    const char* ClassName() const noexcept override { return "EIdPartialContentRefused"; }
};

// A body without a length (read to the end of the connection) whose end came over TLS without the
// server's close_notify: a FIN anyone on the way can forge, so the body may be cut anywhere.
class EIdBodyTruncated : public EIdException {
public:
    explicit EIdBodyTruncated(std::int64_t received);
    std::int64_t Received() const noexcept { return received_; }
    const char* ClassName() const noexcept override { return "EIdBodyTruncated"; }

private:
    std::int64_t received_;
};

// A body of announced length that ended early: the destination keeps what arrived, but the transfer
// is not reported as whole.
class EIdBodyIncomplete : public EIdException {
public:
    EIdBodyIncomplete(std::int64_t received, std::int64_t announced);
    std::int64_t Received() const noexcept { return received_; }
    std::int64_t Announced() const noexcept { return announced_; }
    const char* ClassName() const noexcept override { return "EIdBodyIncomplete"; }

private:
    std::int64_t received_;
    std::int64_t announced_;
};
