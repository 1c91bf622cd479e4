#include "daemon/dns/lookup_keys.hpp"

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "core/dns_message.hpp"

namespace vantry {

uint64_t queryZone(std::span<const uint8_t> query) {
    // Where the last two labels start: the name is walked once, remembering the last two starts.
    constexpr uint8_t maxLabel = 63;
    std::array<size_t, 2> starts{};
    size_t labels = 0;
    size_t at = DNSMessage::headerLength;
    while (at < query.size() && query[at] != 0) {
        if (query[at] > maxLabel || at + 1 + query[at] > query.size()) return 0;
        starts[0] = starts[1];
        starts[1] = at;
        ++labels;
        at += 1 + query[at];
    }
    if (at >= query.size()) return 0;
    // FNV-1a over the length bytes and the lower-cased letters of those labels (a length byte
    // is at most 63, below every capital letter).
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (size_t i = labels >= 2 ? starts[0] : starts[1]; labels > 0 && i < at; ++i) {
        uint8_t byte = query[i];
        if (byte >= 'A' && byte <= 'Z') byte = uint8_t(byte - 'A' + 'a');
        hash = (hash ^ byte) * 0x100000001b3ULL;
    }
    return hash;
}

uint64_t addressKey(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return (uint64_t(AF_INET) << 48) ^ (uint64_t(v4.sin_addr.s_addr) << 16) ^ v4.sin_port;
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    std::array<uint64_t, 2> halves;
    std::memcpy(halves.data(), &v6.sin6_addr, sizeof halves);
    return mixedKey(halves[0] ^ (uint64_t(AF_INET6) << 48)) ^ halves[1] ^ (uint64_t(v6.sin6_scope_id) << 16) ^
           v6.sin6_port;
}

}  // namespace vantry
