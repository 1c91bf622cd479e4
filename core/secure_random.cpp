#include "core/secure_random.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace vantry {

void secureRandomBytes(std::span<uint8_t> buffer) {
    // getentropy gives at most 256 bytes a call.
    constexpr size_t mostPerCall = 256;
    for (size_t done = 0; done < buffer.size();) {
        const size_t length = std::min(mostPerCall, buffer.size() - done);
        if (::getentropy(buffer.data() + done, length) != 0) {
            throw std::system_error(errno, std::generic_category(), "the secure random source failed");
        }
        done += length;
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
