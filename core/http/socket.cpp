// The parts of the socket code that do not depend on the system: the owner's moves, and addresses read from
// text (inet_pton is the same call on both).
#include "core/http/socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <utility>

namespace http {

namespace {

// The bytes of `text` read as an address of `family`, held in an `Address`.
template <typename Address>
std::optional<std::vector<std::uint8_t>> ParsedAddress(int family, const std::string& text) {
    Address address{};
    if (::inet_pton(family, text.c_str(), &address) != 1) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
    return std::vector<std::uint8_t>(bytes, bytes + sizeof address);
}

} // namespace

std::optional<std::vector<std::uint8_t>> AddressBytes(const std::string& text) {
    if (auto address6 = ParsedAddress<in6_addr>(AF_INET6, text)) return address6;
    return ParsedAddress<in_addr>(AF_INET, text);
}

Socket::Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, InvalidHandle())) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, InvalidHandle());
    }
    return *this;
}

} // namespace http
