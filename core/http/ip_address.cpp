// Addresses read from text: inet_pton is the same call natively and on Windows.
#include "core/http/ip_address.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <algorithm>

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

} // namespace http
