#include "core/ip_packet.hpp"

#include "core/byte_reader.hpp"

namespace vantry {

std::optional<IPPacket> IPPacket::read(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    IPPacket packet;
    uint8_t protocol = 0;
    std::span<const uint8_t> transport;
    const uint8_t version = bytes[0] >> 4;
    if (version == 4) {
        ByteReader header(bytes);
        const size_t headerLength = size_t(header.u8() & 0x0f) * 4;
        header.u8();
        const size_t totalLength = header.u16();
        header.bytes(5);  // identification, fragment, TTL
        protocol = header.u8();
        header.u16();
        const auto source = header.bytes(4);
        const auto destination = header.bytes(4);
        if (!header.ok() || headerLength < 20 || totalLength > bytes.size() || totalLength < headerLength) {
            return std::nullopt;
        }
        // A fragment other than the first holds no transport header.
        if ((((bytes[6] & 0x1f) << 8) | bytes[7]) != 0) return std::nullopt;
        packet.source = IPAddress::v4(source.first<4>());
        packet.destination = IPAddress::v4(destination.first<4>());
        transport = bytes.subspan(headerLength, totalLength - headerLength);
    } else if (version == 6) {
        ByteReader header(bytes);
        header.u32();
        const size_t payloadLength = header.u16();
        protocol = header.u8();
        header.u8();
        const auto source = header.bytes(16);
        const auto destination = header.bytes(16);
        if (!header.ok() || payloadLength > header.remaining()) return std::nullopt;
        packet.source = IPAddress::v6(source.first<16>());
        packet.destination = IPAddress::v6(destination.first<16>());
        transport = header.rest().first(payloadLength);
    } else {
        return std::nullopt;
    }
    ByteReader segment(transport);
    packet.sourcePort = segment.u16();
    packet.destinationPort = segment.u16();
    if (protocol == uint8_t(Protocol::tcp)) {
        packet.protocol = Protocol::tcp;
        packet.sequence = segment.u32();
        segment.u32();  // acknowledgement
        const size_t dataOffset = size_t(segment.u8() >> 4) * 4;
        packet.tcpFlags = segment.u8();
        if (!segment.ok() || dataOffset < 20 || dataOffset > transport.size()) return std::nullopt;
        packet.payload = transport.subspan(dataOffset);
    } else if (protocol == uint8_t(Protocol::udp)) {
        packet.protocol = Protocol::udp;
        segment.u32();  // length, checksum
        if (!segment.ok()) return std::nullopt;
        packet.payload = segment.rest();
    } else {
        return std::nullopt;
    }
    return packet;
}

}  // namespace vantry
