// Which failures of a download another attempt may not meet: the same for one connection and for several.
#pragma once

#include <exception>

namespace http {

// RFC 9110 section 15: the statuses that say the same request may succeed later (408 Request Timeout,
// 429 Too Many Requests, 500 Internal Server Error, 502 Bad Gateway, 503 Service Unavailable, 504
// Gateway Timeout). 501 and 505 say it never will.
bool MeansTryAgain(int status);

// The failures of the network (as opposed to those of the answer, the disk or the program), which
// another attempt may not meet.
bool WorthAnotherAttempt(const std::exception_ptr& failure);

} // namespace http
