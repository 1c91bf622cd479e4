#pragma once

// A packet filter that records what was asked of it: the addresses cut now (with the
// timeout each was given), every cut and release in order, the resolvers refused,
// whether DNS is captured and how often the table was removed. `failure` makes every change fail with that
// text.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "daemon/platform/packet_filter.hpp"

namespace vantry::testing {

class FakePacketFilter final : public PacketFilter {
  public:
    Outcome cut(const std::vector<IPAddress>& addresses, std::chrono::seconds timeout) override;
    Outcome release(const std::vector<IPAddress>& addresses) override;
    Outcome refuseEncryptedDNS(const std::vector<IPAddress>& resolvers) override;
    Outcome captureDNS(Capture capture, uint16_t linkLocalPort) override;
    Outcome removeAll() override;
    State state() override;

    std::map<IPAddress, std::chrono::seconds> cutting;  // what the table holds now
    bool present = false;                               // the table is loaded
    std::vector<std::vector<IPAddress>> cuts;
    std::vector<std::vector<IPAddress>> releases;
    std::vector<IPAddress> refusedResolvers;
    bool capturing = false;
    bool capturingIPv6 = false;
    uint16_t capturedLinkLocalPort = 0;  // while capturing IPv6
    size_t captureChanges = 0;
    size_t removals = 0;
    std::optional<std::string> failure;
};

}  // namespace vantry::testing
