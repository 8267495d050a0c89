/*
 * Sorts a caught failure into worth retrying or final: the type decides, except for an HTTP status
 * error, where the code does.
 */
#include "core/http/retry_rules.h"

#include "core/http/http_errors.h"

namespace http {

bool MeansTryAgain(int status) {
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

bool WorthAnotherAttempt(const std::exception_ptr& failure) {
    try {
        // Throwing the stored exception again lets the catch clauses tell its type; failure must
        // not be null.
        std::rethrow_exception(failure);
    } catch (const EIdHTTPProtocolException& error) {
        // A 503 gives true, a 404 false.
        return MeansTryAgain(error.ErrorCode());
    } catch (const EIdSocketError&) {
        return true; // refused, reset, aborted, unreachable, or the name not found
    } catch (const EIdConnectException&) {
        return true;
    } catch (const EIdConnectTimeout&) {
        return true;
    } catch (const EIdReadTimeout&) {
        return true;
    } catch (const EIdTransferTooSlow&) {
        return true;
    } catch (const EIdConnClosedGracefully&) {
        return true;
    } catch (const EIdBodyIncomplete&) {
        return true;
    } catch (const EIdBodyTruncated&) {
        return true;
    } catch (const EIdPartialContentRefused&) {
        return true;
    } catch (...) {
        // Types not named above, such as a handler's own exception, end the download.
        return false;
    }
}

} // namespace http
