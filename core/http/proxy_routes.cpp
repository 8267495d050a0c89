/*
 * Picks the proxy for a URL and remembers it per scheme and authority, a direct route included. A
 * search on another thread goes first; the fixed settings answer when it is absent, fails or runs
 * late.
 */
#include "core/http/proxy_routes.h"

#include "base/wait_serving.h"
#include "core/http/background_step.h"
#include "core/http/http_errors.h"
#include "core/http/limits.h"

namespace http {

std::optional<ProxyServer> ProxyRoutes::For(const HttpUrl& url, const ServedWait& wait) {
    const std::string key = (url.scheme == Scheme::Https ? "https://" : "http://") + url.Authority();
    if (const auto known = decided_.find(key); known != decided_.end()) return known->second;

    std::optional<ProxyServer> proxy;
    bool found = false;
    if (auto search = IsLoopbackHost(url.host) ? nullptr : system_->Search(url)) {
        // The search's closure shares this slot, so it outlives this call if the abandoned step
        // still writes to it.
        auto answer = std::make_shared<std::optional<ProxyServer>>();
        BackgroundStep step;
        step.Start([search = std::move(search), answer] { *answer = search(); });
        if (wait.Until(Deadline(kProxySearchLimit), wait.Slice(static_cast<int>(kWaitSlice.count())),
                       [&](int milliseconds) { return step.Wait(milliseconds); })) {
            try {
                step.Finish();
                proxy = *answer;
                // Set only once Finish() has returned: an empty answer then means direct, and the
                // fixed settings are not asked.
                found = true;
            } catch (const EIdException&) {
                // No script to be had: the fixed settings below.
            }
        } else {
            step.Abandon();
        }
    }
    if (!found) proxy = system_->Fixed(url);
    decided_.emplace(key, proxy);
    return proxy;
}

} // namespace http
