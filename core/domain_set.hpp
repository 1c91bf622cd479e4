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

// The longest name that `find` (a name -> a pointer or optional, empty when not
// there) knows and that covers `host`. A domain covers the host when it is the
// host itself or the host ends with "." and the domain, so the candidates are the
// host and the text after each of its dots; the first found from the left is the
// longest.
template <typename Find>
auto longestCovering(std::string_view host, Find find) -> decltype(find(host)) {
    for (size_t start = 0;;) {
        if (auto found = find(host.substr(start))) return found;
        const size_t dot = host.find('.', start);
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

// The longest member of `domains` that covers `host` (normalised as the members
// are), or null.
inline const std::string* coveringDomain(const DomainSet& domains, std::string_view host) {
    return longestCovering(host, [&](std::string_view name) -> const std::string* {
        const auto found = domains.find(name);
        return found == domains.end() ? nullptr : &*found;
    });
}

}  // namespace vantry
