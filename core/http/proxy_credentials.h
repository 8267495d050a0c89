#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/http/response_reader.h"

namespace http {

// Answers a proxy's demand for credentials (407) on one connection with the logged-on user's own, as
// Windows' own programs do, without asking anyone: Negotiate (Kerberos) or NTLM through the system's SSPI.
// Natively there is none to give. Basic and every other scheme would need a password typed in: never.
class ProxyCredentials {
public:
    virtual ~ProxyCredentials() = default;
    // The "Proxy-Authorization" value that answers the 407 head on this connection (the next step of its
    // handshake), or empty when there is nothing to answer it with: a scheme this client does not speak,
    // or a handshake the proxy refused.
    virtual std::optional<std::string> Answer(const ResponseHead& head) = 0;
};

// For one connection to proxyHost (Kerberos names the proxy's service by it).
std::unique_ptr<ProxyCredentials> NewProxyCredentials(const std::string& proxyHost);

} // namespace http
