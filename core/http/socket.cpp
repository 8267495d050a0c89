// The parts of the socket code that do not depend on the system: the owner's moves, and addresses read from
// text and turned to and from the system's form (inet_pton and the sockaddr layouts are the same on both).
#include "core/http/socket.h"

#ifndef _WIN32
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/http/socket_address.h"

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

std::optional<IpAddress> AddressFromText(const std::string& text) {
    const std::optional<std::vector<std::uint8_t>> bytes = AddressBytes(text);
    if (!bytes) return std::nullopt;
    IpAddress address;
    address.ipv6 = bytes->size() == 16;
    std::copy(bytes->begin(), bytes->end(), address.bytes.begin());
    return address;
}

SystemAddress ToSystemAddress(const IpAddress& address, std::uint16_t port) {
    SystemAddress system;
    if (address.ipv6) {
        auto& target = reinterpret_cast<sockaddr_in6&>(system.storage);
        target.sin6_family = AF_INET6;
        target.sin6_port = htons(port);
        std::memcpy(&target.sin6_addr, address.bytes.data(), 16);
        system.length = sizeof target;
    } else {
        auto& target = reinterpret_cast<sockaddr_in&>(system.storage);
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        std::memcpy(&target.sin_addr, address.bytes.data(), 4);
        system.length = sizeof target;
    }
    return system;
}

std::optional<IpAddress> FromSystemAddress(const sockaddr* system) {
    IpAddress address;
    if (system->sa_family == AF_INET6) {
        address.ipv6 = true;
        std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(system)->sin6_addr, 16);
    } else if (system->sa_family == AF_INET) {
        std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in*>(system)->sin_addr, 4);
    } else {
        return std::nullopt;
    }
    return address;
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
