#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vantry {

// Hashes std::string and std::string_view alike, so a set of names can be
// searched with a view into a packet or a host name without building a string.
struct TransparentStringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// A set of normalised host names (lower case, no trailing dot).
using DomainSet = std::unordered_set<std::string, TransparentStringHash, std::equal_to<>>;

}  // namespace vantry
