// The socket owner's moves, the same on both systems.
#include "core/http/socket.h"

#include <utility>

namespace http {

Socket::Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, InvalidHandle())) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, InvalidHandle());
    }
    return *this;
}

} // namespace http
