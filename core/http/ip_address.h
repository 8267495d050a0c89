#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace http {

// An address of either family, its bytes in network order.
struct IpAddress {
    bool ipv6 = false;
    std::array<std::uint8_t, 16> bytes{}; // an IPv4 address fills the first 4

    bool operator==(const IpAddress&) const = default;
};

// The address written as text (dotted IPv4, or IPv6 without brackets), if text is one.
std::optional<IpAddress> AddressFromText(const std::string& text);

// The bytes of an IPv4 (4 bytes) or IPv6 (16 bytes) address written as text, in network order; empty when
// text is neither.
std::optional<std::vector<std::uint8_t>> AddressBytes(const std::string& text);

} // namespace http
