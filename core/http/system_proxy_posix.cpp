#include "core/http/system_proxy.h"

#include <cstdlib>

namespace http {

namespace {

// The environment, read again for every host, as curl reads it for every transfer.
class EnvironmentProxy final : public SystemProxy {
public:
    std::function<std::optional<ProxyServer>()> Search(const HttpUrl&) override { return {}; }
    std::optional<ProxyServer> Fixed(const HttpUrl& url) override {
        return ProxyFromEnvironment(url, [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        });
    }
};

} // namespace

std::unique_ptr<SystemProxy> NewSystemProxy() {
    return std::make_unique<EnvironmentProxy>();
}

} // namespace http
