// Addresses in the system's form, shared by the two halves of the socket module (socket_win.cpp,
// socket_posix.cpp).
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>
#include <optional>

#include "core/http/ip_address.h"

namespace http {

// A sockaddr_in or sockaddr_in6, with the length of the one it holds.
struct SystemAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    int Family() const { return storage.ss_family; }
};

SystemAddress ToSystemAddress(const IpAddress& address, std::uint16_t port);
// The address of one answer of a lookup; nothing for a family other than IPv4 and IPv6.
std::optional<IpAddress> FromSystemAddress(const sockaddr* address);

} // namespace http
