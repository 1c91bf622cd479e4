#pragma once

// The SHA-256 compression function (FIPS 180-4, section 6.2.2) over whole 64-byte
// blocks: the core of the hash and of the many rounds of PBKDF2. Computed with the
// CPU's SHA instructions where it has them (the SHA extensions of x86-64), in plain
// C++ elsewhere. Nothing fails.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantry::Sha256Compression {

using State = std::array<uint32_t, 8>;
inline constexpr size_t blockSize = 64;
inline constexpr size_t digestSize = 32;

// Where every hash starts (FIPS 180-4, section 5.3.3).
inline constexpr State initialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Runs the `blocks` blocks at `data` into `state`, the fastest way this CPU has.
void compress(State& state, const uint8_t* data, size_t blocks);

// The ways `compress` chooses between, for tests and benchmarks to hold side by side.
enum class Engine { portable, shaExtensions };
// Whether this CPU can run `engine`.
bool available(Engine engine);
// `compress` by the given engine, which must be available.
void compress(Engine engine, State& state, const uint8_t* data, size_t blocks);

// The state as the 32 bytes of a digest (its words big-endian), at `out`.
void writeDigest(const State& state, uint8_t* out);

}  // namespace vantry::Sha256Compression
