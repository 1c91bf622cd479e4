#pragma once

// The opening bytes of a stream that arrives in pieces, at their offsets and in any
// order (TCP segments, QUIC CRYPTO frames): the bytes from the start up to the first
// gap. Only the first `limit` bytes are kept; what lies past them is dropped, so a
// peer can make this hold no more than that. Pure.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vantry {

class StreamPrefix {
  public:
    explicit StreamPrefix(size_t limit) : _limit(limit) {}

    // The bytes found at `offset` of the stream; bytes that arrive again replace
    // what was there.
    void add(uint64_t offset, std::span<const uint8_t> bytes);
    // The bytes from offset 0 up to the first gap.
    std::span<const uint8_t> contiguous() const;
    // Whether bytes at or past the limit were offered and dropped.
    bool overflowed() const { return _overflowed; }

  private:
    size_t _limit;
    std::vector<uint8_t> _bytes;
    // The ranges held, [begin, end), sorted and apart.
    std::vector<std::pair<size_t, size_t>> _held;
    bool _overflowed = false;
};

}  // namespace vantry
