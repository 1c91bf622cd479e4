#include "core/destination_name.hpp"

#include <algorithm>

#include "core/ip_address.hpp"

namespace vantry {

std::string DestinationName::text() const {
    switch (kind) {
        case Kind::name:
            return name;
        case Kind::none:
            return "none";
        case Kind::hidden:
            return "hidden (ECH)";
        case Kind::needMoreBytes:
            return "need more bytes";
    }
    return "none";
}

std::optional<std::string> DestinationName::normalizedHost(std::string_view host) {
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    constexpr size_t maxHostLength = 253;
    if (host.empty() || host.size() > maxHostLength) return std::nullopt;
    std::string lowered(host);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!allowed) return std::nullopt;
    }
    if (IPAddress::parse(lowered)) return std::nullopt;
    return lowered;
}

}  // namespace vantry
