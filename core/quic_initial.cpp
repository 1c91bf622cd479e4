#include "core/quic_initial.hpp"

#include <algorithm>
#include <array>

#include "core/byte_reader.hpp"
#include "core/hkdf.hpp"
#include "core/stream_prefix.hpp"

namespace vantry::QUICInitial {
namespace {

constexpr size_t maxConnectionIDLength = 20;
constexpr size_t sampleOffset = 4;  // from the packet number's start, whatever its length
constexpr size_t maxPacketNumberLength = 4;

constexpr std::array<uint8_t, 20> saltVersion1 = {0x38, 0x76, 0x2c, 0xf7, 0xf5, 0x59, 0x34, 0xb3, 0x4d, 0x17,
                                                  0x9a, 0xe6, 0xa4, 0xc8, 0x0c, 0xad, 0xcc, 0xbb, 0x7f, 0x0a};
constexpr std::array<uint8_t, 20> saltVersion2 = {0x0d, 0xed, 0xe3, 0xde, 0xf7, 0x00, 0xa6, 0xdb, 0x81, 0x93,
                                                  0x81, 0xbe, 0x6e, 0x26, 0x9d, 0xcb, 0xf9, 0xbd, 0x2e, 0xd9};

enum class PacketType { initial, zeroRTT, handshake, retry };

// The long-header packet type bits of each version.
PacketType packetType(uint32_t version, uint8_t firstByte) {
    const uint8_t bits = (firstByte >> 4) & 0x03;
    if (version == version2) {
        constexpr std::array<PacketType, 4> types = {PacketType::retry, PacketType::initial,
                                                     PacketType::zeroRTT, PacketType::handshake};
        return types[bits];
    }
    constexpr std::array<PacketType, 4> types = {PacketType::initial, PacketType::zeroRTT,
                                                 PacketType::handshake, PacketType::retry};
    return types[bits];
}

template <size_t N>
std::array<uint8_t, N> firstBytes(const std::vector<uint8_t>& bytes) {
    std::array<uint8_t, N> out{};
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
    return out;
}

// The frames of one opened Initial payload: CRYPTO data goes into `stream`. The
// other frames a client may send in an Initial (PADDING, PING, ACK,
// CONNECTION_CLOSE) are passed over; anything else ends the payload.
void readFrames(std::span<const uint8_t> payload, StreamPrefix& stream) {
    ByteReader frames(payload);
    while (frames.ok() && !frames.atEnd()) {
        const uint64_t type = frames.varint();
        switch (type) {
            case 0x00:  // PADDING
            case 0x01:  // PING
                break;
            case 0x02:  // ACK
            case 0x03: {
                frames.varint();  // largest acknowledged
                frames.varint();  // delay
                const uint64_t ranges = frames.varint();
                frames.varint();  // first range
                for (uint64_t i = 0; i < ranges && frames.ok(); ++i) {
                    frames.varint();
                    frames.varint();
                }
                if (type == 0x03) {
                    for (int i = 0; i < 3; ++i) frames.varint();
                }
                break;
            }
            case 0x06: {  // CRYPTO
                const uint64_t offset = frames.varint();
                const auto data =
                    frames.bytes(size_t(std::min<uint64_t>(frames.varint(), frames.remaining() + 1)));
                if (frames.ok()) stream.add(offset, data);
                break;
            }
            case 0x1c: {          // CONNECTION_CLOSE
                frames.varint();  // error code
                frames.varint();  // frame type
                frames.bytes(size_t(std::min<uint64_t>(frames.varint(), frames.remaining() + 1)));
                break;
            }
            default:
                return;
        }
    }
}

// Keys by connection ID: a flow's packets share one or two of them.
class KeyCache {
  public:
    const Keys* keys(uint32_t version, std::span<const uint8_t> connectionID) {
        for (const auto& entry : _entries) {
            if (entry.version == version &&
                std::equal(connectionID.begin(), connectionID.end(), entry.connectionID.begin(),
                           entry.connectionID.end())) {
                return &entry.keys;
            }
        }
        const auto derived = clientKeys(version, connectionID);
        if (!derived) return nullptr;
        _entries.push_back({version, {connectionID.begin(), connectionID.end()}, *derived});
        return &_entries.back().keys;
    }

  private:
    struct Entry {
        uint32_t version;
        std::vector<uint8_t> connectionID;
        Keys keys;
    };
    std::vector<Entry> _entries;
};

// Removes header protection and opens one Initial packet that starts at
// `packetStart` of the datagram, its packet number at `numberOffset` and
// `length` bytes from there on; its frames go into `stream`.
bool openPacket(std::span<const uint8_t> datagram, size_t packetStart, size_t numberOffset, size_t length,
                const Keys& keys, QUICCipher& cipher, StreamPrefix& stream) {
    if (length < sampleOffset + QUICCipher::tagLength) return false;
    QUICCipher::Block sample;
    std::copy_n(datagram.begin() + long(numberOffset + sampleOffset), sample.size(), sample.begin());
    QUICCipher::Block mask;
    if (!cipher.encryptBlock(keys.headerProtection, sample, mask)) return false;
    std::vector<uint8_t> header(datagram.begin() + long(packetStart), datagram.begin() + long(numberOffset));
    header[0] ^= mask[0] & 0x0f;
    const size_t numberLength = (header[0] & 0x03) + 1;
    QUICCipher::Nonce nonce = keys.iv;
    for (size_t i = 0; i < numberLength; ++i) {
        const uint8_t byte = datagram[numberOffset + i] ^ mask[1 + i];
        header.push_back(byte);
        nonce[nonce.size() - numberLength + i] ^= byte;
    }
    const auto sealed = datagram.subspan(numberOffset + numberLength, length - numberLength);
    std::vector<uint8_t> payload(sealed.size() - QUICCipher::tagLength);
    if (!cipher.open(keys.key, nonce, header, sealed, payload)) return false;
    readFrames(payload, stream);
    return true;
}

// Reads the Initial packets of one datagram; `originalID` is the connection ID of
// the flow's first Initial, set from the first one seen. Returns how many opened.
int readDatagram(std::span<const uint8_t> datagram, std::vector<uint8_t>& originalID, KeyCache& cache,
                 QUICCipher& cipher, StreamPrefix& stream) {
    int opened = 0;
    ByteReader packets(datagram);
    while (packets.ok() && !packets.atEnd()) {
        const size_t packetStart = packets.offset();
        const uint8_t firstByte = packets.u8();
        if ((firstByte & 0x80) == 0) break;  // a short header runs to the end
        const uint32_t version = packets.u32();
        if (version != version1 && version != version2) break;
        const auto destinationID = packets.prefixed(1);
        const auto sourceID = packets.prefixed(1);
        if (!packets.ok() || destinationID.size() > maxConnectionIDLength ||
            sourceID.size() > maxConnectionIDLength) {
            break;
        }
        const PacketType type = packetType(version, firstByte);
        if (type == PacketType::retry) break;
        if (type == PacketType::initial)
            packets.bytes(size_t(std::min<uint64_t>(packets.varint(), datagram.size())));
        const uint64_t length = packets.varint();
        const size_t numberOffset = packets.offset();
        packets.bytes(size_t(std::min<uint64_t>(length, datagram.size())));
        if (!packets.ok()) break;
        if (type != PacketType::initial) continue;
        if (originalID.empty()) originalID.assign(destinationID.begin(), destinationID.end());
        // After a Retry or the server's first answer a client may move to another
        // connection ID, but its Initial keys stay those of the ID it started with.
        bool done = false;
        for (const auto& connectionID :
             {std::span<const uint8_t>(destinationID), std::span<const uint8_t>(originalID)}) {
            const Keys* keys = cache.keys(version, connectionID);
            if (keys != nullptr &&
                openPacket(datagram, packetStart, numberOffset, size_t(length), *keys, cipher, stream)) {
                done = true;
                break;
            }
        }
        if (done) ++opened;
    }
    return opened;
}

}  // namespace

std::optional<Keys> clientKeys(uint32_t version, std::span<const uint8_t> destinationConnectionID) {
    if (version != version1 && version != version2) return std::nullopt;
    const bool second = version == version2;
    const Sha256::Digest initialSecret = Hkdf::extract(
        second ? std::span<const uint8_t>(saltVersion2) : std::span<const uint8_t>(saltVersion1),
        destinationConnectionID);
    const auto clientSecret = Hkdf::expandLabel(initialSecret, "client in", {}, 32);
    Keys keys;
    keys.key = firstBytes<16>(Hkdf::expandLabel(clientSecret, second ? "quicv2 key" : "quic key", {}, 16));
    keys.iv = firstBytes<12>(Hkdf::expandLabel(clientSecret, second ? "quicv2 iv" : "quic iv", {}, 12));
    keys.headerProtection =
        firstBytes<16>(Hkdf::expandLabel(clientSecret, second ? "quicv2 hp" : "quic hp", {}, 16));
    return keys;
}

bool mayBeInitial(std::span<const uint8_t> datagram) {
    ByteReader reader(datagram);
    const uint8_t firstByte = reader.u8();
    const uint32_t version = reader.u32();
    return reader.ok() && (firstByte & 0xc0) == 0xc0 && (version == version1 || version == version2) &&
           packetType(version, firstByte) == PacketType::initial;
}

DestinationName read(std::span<const std::span<const uint8_t>> datagrams, QUICCipher& cipher) {
    if (datagrams.empty()) return DestinationName::needMoreBytes();
    if (!mayBeInitial(datagrams.front())) return DestinationName::none();
    StreamPrefix stream(maxCryptoLength);
    std::vector<uint8_t> originalID;
    KeyCache cache;
    int opened = 0;
    for (const auto datagram : datagrams) opened += readDatagram(datagram, originalID, cache, cipher, stream);
    if (opened == 0) return DestinationName::none();
    const DestinationName name = TLSClientHello::fromHandshake(stream.contiguous());
    if (name.kind == DestinationName::Kind::needMoreBytes && stream.overflowed())
        return DestinationName::none();
    return name;
}

}  // namespace vantry::QUICInitial
