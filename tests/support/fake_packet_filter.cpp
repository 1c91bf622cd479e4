#include "support/fake_packet_filter.hpp"

namespace vantry::testing {

PacketFilter::Outcome FakePacketFilter::cut(const std::vector<IPAddress>& addresses,
                                            std::chrono::seconds timeout) {
    if (failure) return {false, *failure};
    cuts.push_back(addresses);
    present = true;
    // Cutting an address again overwrites its timeout. Nothing here counts timeouts down, so an
    // entry stays until it is released or the table is removed.
    for (const IPAddress& address : addresses) cutting[address] = timeout;
    return {};
}

PacketFilter::Outcome FakePacketFilter::release(const std::vector<IPAddress>& addresses) {
    if (failure) return {false, *failure};
    releases.push_back(addresses);
    for (const IPAddress& address : addresses) cutting.erase(address);
    return {};
}

PacketFilter::Outcome FakePacketFilter::refuseEncryptedDNS(const std::vector<IPAddress>& resolvers) {
    if (failure) return {false, *failure};
    present = true;
    refusedResolvers = resolvers;
    return {};
}

PacketFilter::Outcome FakePacketFilter::captureDNS(Capture capture, uint16_t linkLocalPort) {
    if (failure) return {false, *failure};
    const bool on = capture != Capture::off;
    const bool withIPv6 = capture == Capture::ipv4AndIPv6;
    const uint16_t port = withIPv6 ? linkLocalPort : 0;
    if (on) present = true;
    if (capturing != on || capturingIPv6 != withIPv6 || capturedLinkLocalPort != port) ++captureChanges;
    capturing = on;
    capturingIPv6 = withIPv6;
    capturedLinkLocalPort = port;
    return {};
}

PacketFilter::Outcome FakePacketFilter::removeAll() {
    if (failure) return {false, *failure};
    ++removals;
    present = false;
    cutting.clear();
    refusedResolvers.clear();
    capturing = false;
    capturingIPv6 = false;
    capturedLinkLocalPort = 0;
    return {};
}

PacketFilter::State FakePacketFilter::state() {
    if (failure) return {.available = false};
    return {.available = true,
            .present = present,
            .cutAddresses = cutting.size(),
            .capturing = capturing,
            .linkLocalLeftOut = capturingIPv6 && capturedLinkLocalPort == 0};
}

}  // namespace vantry::testing
