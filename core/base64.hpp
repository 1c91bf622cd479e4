#pragma once

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks), decoded
// strictly: any character outside the alphabet, a line break included, a length
// that is not a multiple of four or padding anywhere but at the end fails.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantry {

std::string base64Encode(std::span<const uint8_t> bytes);
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

}  // namespace vantry
