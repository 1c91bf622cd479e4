#pragma once

// HMAC-SHA-256 (RFC 2104) with a key set once: the states after the key's inner and
// outer pads, from which every MAC under that key starts. Nothing fails.

#include <span>
#include <string_view>

#include "core/sha256.hpp"

namespace vantry {

class HmacSha256 {
  public:
    explicit HmacSha256(std::string_view key);
    explicit HmacSha256(std::span<const uint8_t> key)
        : HmacSha256(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())) {}

    // The hash the message is fed to, then handed to `finish`.
    Sha256 start() const { return Sha256(_inner, Sha256Compression::blockSize); }
    Sha256::Digest finish(Sha256& started) const;
    Sha256::Digest mac(std::span<const uint8_t> message) const {
        Sha256 hash = start();
        hash.add(message);
        return finish(hash);
    }

    const Sha256Compression::State& innerState() const { return _inner; }
    const Sha256Compression::State& outerState() const { return _outer; }

  private:
    Sha256Compression::State _inner = Sha256Compression::initialState;
    Sha256Compression::State _outer = Sha256Compression::initialState;
};

}  // namespace vantry
