#pragma once

#include <memory>
#include <string>

#include "core/http/proxy_credentials.h"
#include "core/http/response_reader.h"

namespace http {

// The questions one connection asks again of a proxy that answered 407, the same for a CONNECT tunnel and
// for plain requests through the proxy: each next step of the logged-on user's own handshake (Negotiate or
// NTLM, which hold for the connection they were made on), up to kMaxProxyCredentialRounds of them.
class ProxyAuthentication {
public:
    // credentials: for this connection; may be null (none to give).
    explicit ProxyAuthentication(std::unique_ptr<ProxyCredentials> credentials)
        : credentials_(std::move(credentials)) {}

    // The "Proxy-Authorization" value that answers the 407 head, for the same question asked again on the
    // same connection. goesOn: the connection carries the next question once this answer's body is read.
    // Raises EIdProxyAuthenticationRequired when there is none: a scheme that would need a password typed
    // in (Basic), a handshake the system or the proxy refused, a proxy that closes, or rounds used up.
    std::string Next(const ResponseHead& head, bool goesOn);

private:
    std::unique_ptr<ProxyCredentials> credentials_;
    int rounds_ = 0; // questions asked with credentials
};

} // namespace http
