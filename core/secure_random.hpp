#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantry {

// Fills the buffer from the operating system's secure random source (getentropy,
// which waits until the system's generator is seeded). Throws std::system_error when
// the source fails; callers never get weak bytes.
void secureRandomBytes(std::span<uint8_t> buffer);
std::vector<uint8_t> secureRandomBytes(size_t count);
// A uniformly drawn number below `bound` (bound > 0), without modulo bias.
uint64_t secureRandomBelow(uint64_t bound);

}  // namespace vantry
