#pragma once

// The opening bytes of many flows at once, as their packets are handed over one by
// one: TCP segments put together by sequence number, UDP datagrams kept in order,
// and each flow's destination name read again as its bytes grow. A flow is held
// until its name is known one way or the other, or for at most `maxPackets`
// packets; at most `maxFlows` are held (the oldest go first), each at most a
// ClientHello's worth of bytes. Pure but for the cipher handed in; one thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <tuple>
#include <vector>

#include "core/destination_name.hpp"
#include "core/ip_packet.hpp"
#include "core/quic_cipher.hpp"
#include "core/stream_prefix.hpp"

namespace vantry {

class FlowOpenings {
  public:
    static constexpr size_t maxFlows = 4096;
    static constexpr int maxPackets = 8;

    explicit FlowOpenings(QUICCipher& cipher) : _cipher(cipher) {}

    // The packet's flow's name as far as its bytes go. `needMoreBytes` keeps the
    // flow; any other answer is final and forgets it (a flow that has sent
    // `maxPackets` packets without a name gets `none`). TCP packets without payload
    // say nothing and are not counted.
    DestinationName add(const IPPacket& packet);

    size_t held() const { return _flows.size(); }

  private:
    using Key = std::tuple<uint8_t, IPAddress, uint16_t, IPAddress, uint16_t>;
    struct Opening {
        StreamPrefix stream;
        uint32_t firstSequence = 0;
        std::vector<std::vector<uint8_t>> datagrams;
        int packets = 0;
    };

    DestinationName readTCP(Opening& opening, const IPPacket& packet, bool fresh);
    DestinationName readUDP(Opening& opening, const IPPacket& packet);

    QUICCipher& _cipher;
    std::map<Key, Opening> _flows;
    std::deque<Key> _arrivals;  // the order flows came in, to let the oldest go
};

}  // namespace vantry
