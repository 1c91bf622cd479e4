#pragma once

// The headers of an IPv4 or IPv6 packet carrying TCP or UDP, as the connection
// inspector is handed them: addresses, ports, the TCP sequence number and flags,
// and the payload. IPv6 extension headers are not followed (such a packet is
// none of these). Pure.

#include <cstdint>
#include <optional>
#include <span>

#include "core/ip_address.hpp"

namespace vantry {

struct IPPacket {
    enum class Protocol : uint8_t { tcp = 6, udp = 17 };

    Protocol protocol = Protocol::tcp;
    IPAddress source;
    IPAddress destination;
    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    uint32_t sequence = 0;  // TCP only
    uint8_t tcpFlags = 0;   // TCP only
    std::span<const uint8_t> payload;

    static constexpr uint8_t syn = 0x02;

    // Absent for anything but a whole TCP or UDP header inside the packet.
    static std::optional<IPPacket> read(std::span<const uint8_t> packet);
};

}  // namespace vantry
