#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantry {

// A 128-bit identifier. Written in the standard upper-case 8-4-4-4-12 form; read in either case.
class Uuid {
  public:
    Uuid() = default;
    explicit Uuid(const std::array<uint8_t, 16>& bytes) : _bytes(bytes) {}

    // A random (version 4) identifier from the secure random source.
    static Uuid random();
    // The 36-character form with hyphens, upper or lower case; anything else gives no value.
    static std::optional<Uuid> parse(std::string_view text);

    std::string string() const;
    const std::array<uint8_t, 16>& bytes() const { return _bytes; }

    auto operator<=>(const Uuid&) const = default;

  private:
    std::array<uint8_t, 16> _bytes{};
};

}  // namespace vantry

template <>
struct std::hash<vantry::Uuid> {
    size_t operator()(const vantry::Uuid& uuid) const noexcept {
        size_t value = 0;
        for (uint8_t byte : uuid.bytes()) value = value * 131 + byte;
        return value;
    }
};
