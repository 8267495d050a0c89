/*
 * Builds the answer to a proxy's 407: the credentials' next token while rounds remain, counted
 * only when there is one, else the error with the status line.
 */
#include "core/http/proxy_authentication.h"

#include <optional>

#include "core/http/http_errors.h"
#include "core/http/limits.h"

namespace http {

std::string ProxyAuthentication::Next(const ResponseHead& head, bool goesOn) {
    if (credentials_ && goesOn && rounds_ < kMaxProxyCredentialRounds) {
        if (const std::optional<std::string> answer = credentials_->Answer(head)) {
            ++rounds_;
            return *answer;
        }
    }
    throw EIdProxyAuthenticationRequired(head.statusLine);
}

} // namespace http
