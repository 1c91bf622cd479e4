#pragma once

// Rejecting this machine's traffic to given addresses, in one packet-filter table of
// our own that holds nothing else and touches nothing else. Failures are never thrown:
// each call answers with an outcome that says what failed; `state` asks the system.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ip_address.hpp"

namespace vantry {

class PacketFilter {
  public:
    struct Outcome {
        bool ok = true;
        std::string error;  // the system's description when not ok
    };

    // What the system holds of ours right now.
    struct State {
        bool permitted = true;  // false: only root may look
        bool available = true;  // false: no packet filter here
        bool present = false;   // our table is loaded
        size_t cutAddresses = 0;
        bool capturing = false;  // this machine's DNS goes to the forwarder
        // The IPv6 capture leaves DNS asked of link-local servers alone.
        bool linkLocalLeftOut = false;
        // New connections' opening packets go to the connection inspector.
        bool inspecting = false;
    };

    // Which of this machine's DNS goes to the local forwarder: IPv6 only where the
    // forwarder listens on ::1 too.
    enum class Capture { off, ipv4, ipv4AndIPv6 };

    // Packets of sockets carrying this mark are never captured: the forwarder's own
    // queries to its upstreams.
    static constexpr uint32_t exemptMark = 0x76616e74;

    virtual ~PacketFilter() = default;

    // TCP from this machine to each address is answered with a reset and UDP is
    // refused, on established connections as well as new ones, until `timeout` from
    // now; an address already cut starts its time again. Creates our table when needed.
    virtual Outcome cut(const std::vector<IPAddress>& addresses, std::chrono::seconds timeout) = 0;
    // Takes the addresses out of the cut at once (absent ones are passed over).
    virtual Outcome release(const std::vector<IPAddress>& addresses) = 0;
    // Refuses TCP and UDP to ports 443 and 853 of these resolvers (DNS over HTTPS, TLS or
    // QUIC that would pass the forwarder by), replacing the list given before; an empty
    // list refuses nothing. Plain DNS to them stays open. Holds until `removeAll`.
    virtual Outcome refuseEncryptedDNS(const std::vector<IPAddress>& resolvers) = 0;
    // While on, DNS this machine sends to any address but its own (UDP and TCP to port
    // 53) over the families captured goes to the local forwarder's port 53 instead, and
    // TCP to port 853 (DNS over TLS) is refused; sockets marked `exemptMark` pass.
    // IPv6 DNS to a link-local server (fe80::/10) goes instead to `linkLocalPort` of the
    // sender's own address, where the forwarder takes what a machine sends itself: sent
    // to ::1, a socket tied to its link finds no route, and a reply to a sender scoped to
    // its link cannot be sent from the loopback. With `linkLocalPort` 0 it is left alone.
    // Creates our table when needed.
    virtual Outcome captureDNS(Capture capture, uint16_t linkLocalPort) = 0;
    // Our table removed with everything in it, also one a stopped daemon left; nothing
    // else in the ruleset is touched. Succeeds when there was none.
    virtual Outcome removeAll() = 0;
    virtual State state() = 0;
};

}  // namespace vantry
