#pragma once

// Bytes written as lower-case hexadecimal and read back, for tests against
// published vectors.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantry::testing {

inline std::string hexOf(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

inline std::vector<uint8_t> fromHex(std::string_view hex) {
    std::vector<uint8_t> result;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        result.push_back(uint8_t(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return result;
}

}  // namespace vantry::testing
