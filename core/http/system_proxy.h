#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/http/proxy_rules.h"
#include "core/http/url.h"

namespace http {

// The proxy settings of the system the client runs on, as its own programs read them: on Windows the
// user's Internet settings (WinHTTP reads them: a configuration script, auto-detection, or a list of
// proxies and of hosts that bypass them); natively the environment variables curl reads.
class SystemProxy {
public:
    virtual ~SystemProxy() = default;

    // The search for url's proxy when the settings ask for one that may take seconds (a configuration
    // script to fetch and run, or one to find first: WPAD by DHCP and DNS): a step to run on another
    // thread, owning all it uses, that gives the proxy (empty: direct) or raises when the script cannot be
    // had. Empty when the settings ask for no search.
    virtual std::function<std::optional<ProxyServer>()> Search(const HttpUrl& url) = 0;
    // The proxy the fixed settings give url (empty: direct): the answer when there is no search, and what
    // a search that failed or ran out of time falls back to. Raises EIdURIException for a proxy the client
    // cannot speak to.
    virtual std::optional<ProxyServer> Fixed(const HttpUrl& url) = 0;
};

// The settings of the user running the program, read once, when it is made.
std::unique_ptr<SystemProxy> NewSystemProxy();

} // namespace http
