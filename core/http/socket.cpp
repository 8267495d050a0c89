// The parts of the socket owner that do not depend on the system.
#include "core/http/socket.h"

#include <utility>

TSocket::TSocket(TSocket&& other) noexcept : handle_(std::exchange(other.handle_, InvalidHandle())) {}

TSocket& TSocket::operator=(TSocket&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, InvalidHandle());
    }
    return *this;
}
