#include "core/hkdf.hpp"

#include <algorithm>

#include "core/hmac_sha256.hpp"

namespace vantry::Hkdf {

Sha256::Digest extract(std::span<const uint8_t> salt, std::span<const uint8_t> inputKey) {
    return HmacSha256(salt).mac(inputKey);
}

std::vector<uint8_t> expand(std::span<const uint8_t> key, std::span<const uint8_t> info, size_t length) {
    constexpr size_t maxBlocks = 255;
    length = std::min(length, maxBlocks * Sha256Compression::digestSize);
    const HmacSha256 hmac(key);
    std::vector<uint8_t> output;
    output.reserve(length);
    Sha256::Digest previous{};
    for (uint8_t block = 1; output.size() < length; ++block) {
        Sha256 hash = hmac.start();
        if (block > 1) hash.add(std::span<const uint8_t>(previous));
        hash.add(info);
        hash.add(std::span<const uint8_t>(&block, 1));
        previous = hmac.finish(hash);
        const size_t take = std::min(previous.size(), length - output.size());
        output.insert(output.end(), previous.begin(), previous.begin() + long(take));
    }
    return output;
}

std::vector<uint8_t> expandLabel(std::span<const uint8_t> secret, std::string_view label,
                                 std::span<const uint8_t> context, size_t length) {
    constexpr std::string_view prefix = "tls13 ";
    std::vector<uint8_t> info;
    info.push_back(uint8_t(length >> 8));
    info.push_back(uint8_t(length));
    info.push_back(uint8_t(prefix.size() + label.size()));
    info.insert(info.end(), prefix.begin(), prefix.end());
    info.insert(info.end(), label.begin(), label.end());
    info.push_back(uint8_t(context.size()));
    info.insert(info.end(), context.begin(), context.end());
    return expand(secret, info, length);
}

}  // namespace vantry::Hkdf
