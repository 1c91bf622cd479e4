#include "core/password_hasher.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/base64.hpp"
#include "core/hmac_sha256.hpp"
#include "core/secure_random.hpp"
#include "core/sha256.hpp"

namespace vantry::PasswordHasher {

namespace {

using Sha256Compression::blockSize;
using Sha256Compression::digestSize;
using Sha256Compression::State;

// The one block that takes a digest through the second half of an HMAC: the digest, then
// the padding of a message of one pad block and the digest (96 bytes, 768 bits).
class DigestBlock {
  public:
    DigestBlock() {
        _bytes[digestSize] = 0x80;
        _bytes[blockSize - 2] = 768 >> 8;
        _bytes[blockSize - 1] = 768 & 0xff;
    }
    void put(const Sha256::Digest& digest) { std::copy(digest.begin(), digest.end(), _bytes.begin()); }
    void put(const State& state) { Sha256Compression::writeDigest(state, _bytes.data()); }
    // The state after hashing the block from `state`.
    State hashedFrom(State state) const {
        Sha256Compression::compress(state, _bytes.data(), 1);
        return state;
    }

  private:
    std::array<uint8_t, blockSize> _bytes{};
};

}  // namespace

Key pbkdf2(std::string_view password, std::span<const uint8_t> salt, uint32_t iterations) {
    if (iterations == 0) throw std::invalid_argument("PBKDF2 needs at least one iteration");
    const HmacSha256 pads(password);
    // The key is PBKDF2's first block alone, T_1: U_1 = HMAC(password, salt || INT(1)), each
    // later U the HMAC of the one before, all of them added up by exclusive or.
    Sha256 first = pads.start();
    first.add(salt);
    first.add(std::string_view("\0\0\0\1", 4));
    DigestBlock block;
    block.put(first.finish());
    State u = block.hashedFrom(pads.outerState());
    State sum = u;
    for (uint32_t round = 1; round < iterations; ++round) {
        block.put(u);
        block.put(block.hashedFrom(pads.innerState()));
        u = block.hashedFrom(pads.outerState());
        for (size_t i = 0; i < sum.size(); ++i) sum[i] ^= u[i];
    }
    Key key;
    Sha256Compression::writeDigest(sum, key.data());
    return key;
}

PasswordRecord makeRecord(std::string_view password, uint32_t iterations) {
    const std::vector<uint8_t> salt = secureRandomBytes(saltLength);
    const Key hash = pbkdf2(password, salt, iterations);
    return PasswordRecord{base64Encode(salt), base64Encode(hash), int64_t(iterations)};
}

bool verify(std::string_view password, const PasswordRecord& record) {
    if (password.empty()) return false;
    const auto salt = base64Decode(record.saltBase64);
    const auto stored = base64Decode(record.hashBase64);
    if (!salt || !stored) return false;
    if (record.iterations <= 0 || record.iterations > int64_t(UINT32_MAX)) return false;
    const Key computed = pbkdf2(password, *salt, uint32_t(record.iterations));
    return constantTimeEquals(computed, *stored);
}

bool constantTimeEquals(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (a.size() != b.size()) return false;
    uint8_t difference = 0;
    // Differing bits gather in the result and are never cleared, so one unequal byte is enough to
    // leave it nonzero. Leaving at the first difference would let the time taken show how many
    // leading bytes matched.
    for (size_t i = 0; i < a.size(); ++i) difference |= uint8_t(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace vantry::PasswordHasher
