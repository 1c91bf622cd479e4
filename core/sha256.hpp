#pragma once

// SHA-256, fed piece by piece. Pieces are gathered into the block being filled and
// hashed a block at a time, so that feeding many thousand short names costs no more
// than one long text.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "core/sha256_compression.hpp"

namespace vantry {

class Sha256 {
  public:
    using Digest = std::array<uint8_t, Sha256Compression::digestSize>;

    Sha256() = default;
    // A hash that goes on from `state`, reached after `length` bytes (whole blocks): HMAC
    // starts from the state of its key's pad.
    Sha256(const Sha256Compression::State& state, uint64_t length) : _state(state), _length(length) {}

    // Inline, with a plain copy into the block: a list of many thousand names is fed a
    // name and a length at a time.
    void add(std::string_view bytes) {
        if (bytes.empty()) return;  // its data may be null, which memcpy must never see
        if (bytes.size() >= _block.size() - _used) return addLong(bytes);
        std::memcpy(_block.data() + _used, bytes.data(), bytes.size());
        _used += bytes.size();
        _length += bytes.size();
    }
    void add(std::span<const uint8_t> bytes) {
        add(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    // Adds the number as eight bytes, so that pieces of text can be told apart by their lengths.
    void add(uint64_t number) {
        std::array<char, 8> bytes;
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(number >> (8 * i));
        add(std::string_view(bytes.data(), bytes.size()));
    }
    // The digest of everything added; the object is spent.
    Digest finish();

  private:
    // For pieces that fill the block: completes and hashes it, hashes the whole blocks that
    // follow straight from `bytes` and keeps the rest.
    void addLong(std::string_view bytes);

    Sha256Compression::State _state = Sha256Compression::initialState;
    std::array<uint8_t, Sha256Compression::blockSize> _block;
    size_t _used = 0;      // bytes waiting in the block
    uint64_t _length = 0;  // bytes hashed or waiting, in all
};

}  // namespace vantry
