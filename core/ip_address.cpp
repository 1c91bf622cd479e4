/*
 * Converts addresses between text and a fixed 16-byte array through the system's inet_pton and
 * inet_ntop, and tests and hashes that array. The bytes an IPv4 address leaves unused stay zero,
 * which the all-zero test and the hash rely on.
 */
#include "core/ip_address.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace vantry {

IPAddress IPAddress::v4(std::span<const uint8_t, 4> octets) {
    IPAddress address;
    std::copy(octets.begin(), octets.end(), address.bytes.begin());
    return address;
}

IPAddress IPAddress::v6(std::span<const uint8_t, 16> octets) {
    IPAddress address;
    address.family = Family::v6;
    std::copy(octets.begin(), octets.end(), address.bytes.begin());
    return address;
}

std::optional<IPAddress> IPAddress::parse(std::string_view text) {
    // Without a '%' the search gives npos and the whole text is kept. The copy also supplies the
    // terminating null that inet_pton needs.
    const std::string plain(text.substr(0, text.find('%')));
    std::array<uint8_t, 16> octets{};
    if (text.find('%') == std::string_view::npos && ::inet_pton(AF_INET, plain.c_str(), octets.data()) == 1) {
        return v4(std::span<const uint8_t, 4>(octets.data(), 4));
    }
    if (::inet_pton(AF_INET6, plain.c_str(), octets.data()) == 1) return v6(octets);
    return std::nullopt;
}

std::string IPAddress::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(family == Family::v4 ? AF_INET : AF_INET6, bytes.data(), buffer, sizeof buffer);
    return buffer;
}

bool IPAddress::isLoopback() const {
    if (family == Family::v4) return bytes[0] == 127;
    static constexpr std::array<uint8_t, 16> one{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr std::array<uint8_t, 12> mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return bytes == one || (std::equal(mapped.begin(), mapped.end(), bytes.begin()) && bytes[12] == 127);
}

bool IPAddress::isUnspecified() const {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) { return byte == 0; });
}

size_t IPAddressHash::operator()(const IPAddress& address) const noexcept {
    uint64_t high = 0;
    uint64_t low = 0;
    std::memcpy(&high, address.bytes.data(), 8);
    std::memcpy(&low, address.bytes.data() + 8, 8);
    return std::hash<uint64_t>{}(high * 0x9E3779B97F4A7C15ULL ^ low ^ uint64_t(address.family));
}

}  // namespace vantry
