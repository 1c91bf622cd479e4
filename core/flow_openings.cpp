#include "core/flow_openings.hpp"

#include "core/connection_opening.hpp"
#include "core/quic_initial.hpp"

namespace vantry {

DestinationName FlowOpenings::add(const IPPacket& packet) {
    const bool tcp = packet.protocol == IPPacket::Protocol::tcp;
    const bool syn = tcp && (packet.tcpFlags & IPPacket::syn) != 0;
    // A SYN starts the flow afresh (it fixes where the stream begins); other segments
    // without data say nothing.
    if (tcp && packet.payload.empty() && !syn) return DestinationName::needMoreBytes();
    const Key key{uint8_t(packet.protocol), packet.source, packet.sourcePort, packet.destination,
                  packet.destinationPort};
    auto found = _flows.find(key);
    if (syn && found != _flows.end()) {
        _flows.erase(found);
        found = _flows.end();
    }
    const bool fresh = found == _flows.end();
    if (fresh) {
        while (_flows.size() >= maxFlows && !_arrivals.empty()) {
            _flows.erase(_arrivals.front());
            _arrivals.pop_front();
        }
        found = _flows.emplace(key, Opening{StreamPrefix(QUICInitial::maxCryptoLength), 0, {}, 0}).first;
        _arrivals.push_back(key);
    }
    Opening& opening = found->second;
    if (syn && packet.payload.empty()) {
        opening.firstSequence = packet.sequence + 1;
        return DestinationName::needMoreBytes();
    }
    ++opening.packets;
    DestinationName read = tcp ? readTCP(opening, packet, fresh) : readUDP(opening, packet);
    if (read.kind == DestinationName::Kind::needMoreBytes && opening.packets >= maxPackets) {
        read = DestinationName::none();
    }
    if (read.kind != DestinationName::Kind::needMoreBytes) _flows.erase(found);
    return read;
}

DestinationName FlowOpenings::readTCP(Opening& opening, const IPPacket& packet, bool fresh) {
    // The stream begins one past the SYN's sequence number (its own data, with Fast
    // Open, included), or, for a flow whose SYN went by unseen, at the first segment
    // seen with data; a segment from before that is a retransmission of nothing held.
    const bool syn = (packet.tcpFlags & IPPacket::syn) != 0;
    const uint32_t sequence = packet.sequence + (syn ? 1 : 0);
    if (fresh || syn) opening.firstSequence = sequence;
    const uint32_t offset = sequence - opening.firstSequence;
    if (offset < (uint32_t(1) << 31)) opening.stream.add(offset, packet.payload);
    const DestinationName read = ConnectionOpening::fromStream(opening.stream.contiguous());
    if (read.kind == DestinationName::Kind::needMoreBytes && opening.stream.overflowed()) {
        return DestinationName::none();
    }
    return read;
}

DestinationName FlowOpenings::readUDP(Opening& opening, const IPPacket& packet) {
    opening.datagrams.emplace_back(packet.payload.begin(), packet.payload.end());
    const std::vector<std::span<const uint8_t>> datagrams(opening.datagrams.begin(), opening.datagrams.end());
    return QUICInitial::read(datagrams, _cipher);
}

}  // namespace vantry
