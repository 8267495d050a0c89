#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/http/proxy_rules.h"
#include "core/http/served_wait.h"
#include "core/http/system_proxy.h"
#include "core/http/url.h"

namespace http {

// Which proxy, if any, each request of one client goes through: decided once per scheme, host and port
// for the client's life (each step of a redirect chain asks for its own URL), from the system's settings.
class ProxyRoutes {
public:
    explicit ProxyRoutes(std::unique_ptr<SystemProxy> system) : system_(std::move(system)) {}

    // The proxy for url (empty: direct). A search (a configuration script, auto-detection) runs on another
    // thread while wait serves the window, for at most kProxySearchLimit; when it fails or runs out of
    // time, the fixed settings decide, as Windows' own programs fall back to them, and else the request
    // goes direct. A loopback host is never searched for (IsLoopbackHost); the fixed lists, which the user
    // wrote, are followed for it as written.
    std::optional<ProxyServer> For(const HttpUrl& url, const ServedWait& wait);

private:
    std::unique_ptr<SystemProxy> system_;
    std::map<std::string, std::optional<ProxyServer>> decided_; // by "scheme://authority"
};

} // namespace http
