#include "core/sha256.hpp"

namespace vantry {

void Sha256::addLong(std::string_view bytes) {
    _length += bytes.size();
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t left = bytes.size();
    if (_used > 0) {
        const size_t taken = _block.size() - _used;
        std::memcpy(_block.data() + _used, data, taken);
        data += taken;
        left -= taken;
        Sha256Compression::compress(_state, _block.data(), 1);
        _used = 0;
    }
    const size_t blocks = left / _block.size();
    Sha256Compression::compress(_state, data, blocks);
    data += blocks * _block.size();
    left -= blocks * _block.size();
    std::memcpy(_block.data(), data, left);
    _used = left;
}

Sha256::Digest Sha256::finish() {
    // The padding (FIPS 180-4, section 5.1.1): a one bit, zeros up to the last eight bytes
    // of a block, and the message's length in bits there, big-endian.
    const uint64_t bits = _length * 8;
    _block[_used++] = 0x80;
    if (_used > _block.size() - 8) {
        std::memset(_block.data() + _used, 0, _block.size() - _used);
        Sha256Compression::compress(_state, _block.data(), 1);
        _used = 0;
    }
    std::memset(_block.data() + _used, 0, _block.size() - 8 - _used);
    for (size_t i = 0; i < 8; ++i) _block[_block.size() - 1 - i] = uint8_t(bits >> (8 * i));
    Sha256Compression::compress(_state, _block.data(), 1);
    Digest digest;
    Sha256Compression::writeDigest(_state, digest.data());
    return digest;
}

}  // namespace vantry
