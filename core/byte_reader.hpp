#pragma once

// A cursor over untrusted bytes that never reads past their end: every read that
// would run out marks the reader failed and yields zero or an empty span, and once
// failed it stays failed, so a parser may read a whole structure and check `ok()`
// once. Big-endian integers, QUIC's variable-length integers. Pure.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vantry {

class ByteReader {
  public:
    explicit ByteReader(std::span<const uint8_t> bytes) : _bytes(bytes) {}

    bool ok() const { return _ok; }
    bool atEnd() const { return _at == _bytes.size(); }
    size_t offset() const { return _at; }
    size_t remaining() const { return _bytes.size() - _at; }
    std::span<const uint8_t> rest() const { return _bytes.subspan(_at); }

    uint8_t u8() { return uint8_t(number(1)); }
    uint16_t u16() { return uint16_t(number(2)); }
    uint32_t u24() { return uint32_t(number(3)); }
    uint32_t u32() { return uint32_t(number(4)); }

    // The next `count` bytes.
    std::span<const uint8_t> bytes(size_t count) {
        if (!_ok || count > remaining()) return fail();
        const auto taken = _bytes.subspan(_at, count);
        _at += count;
        return taken;
    }
    // A length of `lengthBytes` bytes, then that many bytes.
    std::span<const uint8_t> prefixed(size_t lengthBytes) { return bytes(size_t(number(lengthBytes))); }

    // QUIC's variable-length integer: the top two bits of the first byte give its
    // length (1, 2, 4 or 8 bytes).
    uint64_t varint() {
        if (!_ok || remaining() == 0) {
            fail();
            return 0;
        }
        const size_t length = size_t(1) << (_bytes[_at] >> 6);
        return number(length) & (~uint64_t(0) >> (64 - 8 * length + 2));
    }

  private:
    uint64_t number(size_t length) {
        if (!_ok || length > remaining()) {
            fail();
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < length; ++i) value = (value << 8) | _bytes[_at + i];
        _at += length;
        return value;
    }
    std::span<const uint8_t> fail() {
        _ok = false;
        return {};
    }

    std::span<const uint8_t> _bytes;
    size_t _at = 0;
    bool _ok = true;
};

}  // namespace vantry
