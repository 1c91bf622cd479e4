#pragma once

// The block cipher QUIC protects its Initial packets with: AES-128 on one block
// (the header-protection mask) and AES-128-GCM opening (the payload). Core reads
// Initials through this interface and holds no cipher of its own; the daemon hands
// in one from a system library. Failures are answers: false when the cipher cannot
// be used or, for `open`, when the tag does not match.

#include <array>
#include <cstdint>
#include <span>

namespace vantry {

class QUICCipher {
  public:
    using Key = std::array<uint8_t, 16>;
    using Block = std::array<uint8_t, 16>;
    using Nonce = std::array<uint8_t, 12>;
    static constexpr size_t tagLength = 16;

    virtual ~QUICCipher() = default;

    // AES-128 of `in` under `key` (one block, as ECB would).
    virtual bool encryptBlock(const Key& key, const Block& in, Block& out) = 0;
    // AES-128-GCM: `sealed` is the ciphertext followed by its 16-byte tag;
    // `plaintext` receives sealed.size() - 16 bytes.
    virtual bool open(const Key& key, const Nonce& nonce, std::span<const uint8_t> associatedData,
                      std::span<const uint8_t> sealed, std::span<uint8_t> plaintext) = 0;
};

}  // namespace vantry
