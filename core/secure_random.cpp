/*
 * Fills buffers from OpenSSL and builds bounded numbers on top of that by drawing again whenever a
 * value would skew the result.
 */
#include "core/secure_random.hpp"

#include <openssl/rand.h>

#include <limits>
#include <stdexcept>

namespace vantry {

void secureRandomBytes(std::span<uint8_t> buffer) {
    if (buffer.empty()) return;
    if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
        throw std::runtime_error("the secure random source failed");
    }
}

std::vector<uint8_t> secureRandomBytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    secureRandomBytes(bytes);
    return bytes;
}

uint64_t secureRandomBelow(uint64_t bound) {
    if (bound == 0) throw std::invalid_argument("secureRandomBelow needs a positive bound");
    // A multiple of bound, so the values below it spread evenly over the remainders. On an 8-bit
    // scale with bound 10: 255 - 5 = 250, and draws from 250 up are repeated.
    const uint64_t limit =
        std::numeric_limits<uint64_t>::max() - std::numeric_limits<uint64_t>::max() % bound;
    while (true) {
        uint64_t value = 0;
        secureRandomBytes({reinterpret_cast<uint8_t*>(&value), sizeof value});
        if (value < limit) return value % bound;
    }
}

}  // namespace vantry
