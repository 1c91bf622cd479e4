#include "core/hmac_sha256.hpp"

#include <algorithm>
#include <array>

namespace vantry {

HmacSha256::HmacSha256(std::string_view key) {
    using Sha256Compression::blockSize;
    std::array<uint8_t, blockSize> padded{};
    if (key.size() > blockSize) {
        Sha256 hash;
        hash.add(key);
        const Sha256::Digest digest = hash.finish();
        std::copy(digest.begin(), digest.end(), padded.begin());
    } else {
        std::copy(key.begin(), key.end(), padded.begin());
    }
    std::array<uint8_t, blockSize> pad;
    for (size_t i = 0; i < blockSize; ++i) pad[i] = padded[i] ^ 0x36;
    Sha256Compression::compress(_inner, pad.data(), 1);
    for (size_t i = 0; i < blockSize; ++i) pad[i] = padded[i] ^ 0x5c;
    Sha256Compression::compress(_outer, pad.data(), 1);
}

Sha256::Digest HmacSha256::finish(Sha256& started) const {
    const Sha256::Digest inner = started.finish();
    Sha256 outer(_outer, Sha256Compression::blockSize);
    outer.add(inner);
    return outer.finish();
}

}  // namespace vantry
