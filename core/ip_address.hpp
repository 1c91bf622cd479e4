#pragma once

// An IPv4 or IPv6 address as a plain value: its family and its bytes in network
// order. Reading and writing the textual forms, and the loopback test. Pure.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantry {

struct IPAddress {
    enum class Family : uint8_t { v4, v6 };

    Family family = Family::v4;
    // The first 4 bytes for IPv4; all 16 for IPv6. Unused bytes stay zero.
    std::array<uint8_t, 16> bytes{};

    static IPAddress v4(std::span<const uint8_t, 4> octets);
    static IPAddress v6(std::span<const uint8_t, 16> octets);
    // The address written in the usual text (dotted quad, or IPv6 with an optional
    // "%scope" that is dropped); absent for anything else.
    static std::optional<IPAddress> parse(std::string_view text);

    size_t size() const { return family == Family::v4 ? 4 : 16; }
    std::string text() const;
    // 127.0.0.0/8, ::1, and IPv4-mapped loopback (::ffff:127.x.y.z).
    bool isLoopback() const;
    // 0.0.0.0 or ::, what a blocked reply answers.
    bool isUnspecified() const;

    auto operator<=>(const IPAddress&) const = default;
    bool operator==(const IPAddress&) const = default;
};

struct IPAddressHash {
    size_t operator()(const IPAddress& address) const noexcept;
};

}  // namespace vantry
