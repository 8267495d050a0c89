// The sockaddr layouts are the same natively and on Windows.
#include "core/http/socket_address.h"

#include <cstring>

namespace http {

SystemAddress ToSystemAddress(const IpAddress& address, std::uint16_t port) {
    SystemAddress system;
    if (address.ipv6) {
        auto& target = reinterpret_cast<sockaddr_in6&>(system.storage);
        target.sin6_family = AF_INET6;
        // Ports go in network byte order: 443 (0x01BB) is stored as the bytes 01 BB on any
        // machine.
        target.sin6_port = htons(port);
        std::memcpy(&target.sin6_addr, address.bytes.data(), 16);
        // The length of the form written, not of the larger storage, since connect is given it.
        system.length = sizeof target;
    } else {
        auto& target = reinterpret_cast<sockaddr_in&>(system.storage);
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        // An IPv4 address uses only the first 4 bytes of the array.
        std::memcpy(&target.sin_addr, address.bytes.data(), 4);
        system.length = sizeof target;
    }
    return system;
}

std::optional<IpAddress> FromSystemAddress(const sockaddr* system) {
    IpAddress address;
    // The family lies at the same place in both forms, so it can be read before the form is known.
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

} // namespace http
