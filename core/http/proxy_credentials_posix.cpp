#include "core/http/proxy_credentials.h"

namespace http {

namespace {

// Natively (tools and tests) no single sign-on is asked for: a proxy that wants credentials is refused.
class NoCredentials final : public ProxyCredentials {
public:
    std::optional<std::string> Answer(const ResponseHead&) override { return std::nullopt; }
};

} // namespace

std::unique_ptr<ProxyCredentials> NewProxyCredentials(const std::string&) {
    return std::make_unique<NoCredentials>();
}

} // namespace http
