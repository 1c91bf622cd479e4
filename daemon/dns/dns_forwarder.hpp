#pragma once

// The local DNS server on 127.0.0.1:53 (UDP and TCP), and on [::1]:53 where this
// machine has IPv6, so that IPv6 lookups can be sent to it too; with IPv6 also on one
// port of every IPv6 address, taking only lookups this machine sends to itself there
// (the DNS capture sends those asked of link-local servers back to their sender's own
// address: a socket tied to its link cannot reach ::1). Queries for a blocked
// domain or any of its sub-domains are answered here with the unspecified address
// (or an empty answer) and remembered for the statistics; every other query goes,
// unchanged, to the upstream servers one after the other until one answers.
// Nothing is cached. The tick thread replaces the blocked set and the upstream
// list whole and drains the remembered blocked queries; everything else runs on
// the forwarder's own threads: on 127.0.0.1 UDP front ends sharing the port (the
// system spreading the clients among them) and a TCP front end, the upstream
// forwarder's lanes (one per few cores), all built around one local responder. Forwarded queries in flight
// are bounded in all (by the descriptors the system allows, at most `maxInFlight`) and shared fairly between
// clients and between domains (see `InFlightQuota`).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/domain_index.hpp"
#include "daemon/base/status.hpp"
#include "daemon/dns/address_learner.hpp"
#include "daemon/dns/in_flight_quota.hpp"
#include "daemon/dns/local_responder.hpp"
#include "daemon/dns/tcp_front_end.hpp"
#include "daemon/dns/udp_front_end.hpp"
#include "daemon/dns/upstream_forwarder.hpp"
#include "daemon/dns/upstream_set.hpp"
#include "daemon/platform/clock.hpp"

namespace vantry {

class DNSForwarder {
  public:
    using Upstream = DNSUpstream;
    using BlockedQuery = LocalResponder::BlockedQuery;

    static constexpr size_t maxMessage = UpstreamForwarder::maxMessage;
    // Forwarded queries waiting for upstreams at once, at most; each holds a socket.
    static constexpr size_t maxInFlight = 4096;
    // UDP front ends on 127.0.0.1 at most, and lanes of the upstream forwarder.
    static constexpr size_t maxReceivers = 4;
    static constexpr size_t maxLanes = 4;
    static constexpr size_t tcpSlotCount = TCPFrontEnd::slotCount;
    static constexpr size_t tcpConnectionBound = TCPFrontEnd::connectionBound;
    static constexpr double tcpConnectionLifetime = TCPFrontEnd::connectionLifetime;
    static constexpr size_t tcpMaxQueriesPerConnection = TCPFrontEnd::maxQueriesPerConnection;
    static constexpr double tcpClientTimeout = TCPFrontEnd::clientTimeout;
    static constexpr double upstreamTimeout = UpstreamForwarder::upstreamTimeout;
    static constexpr uint16_t upstreamPort = UpstreamSet::port;
    static constexpr uint32_t blockedTTL = LocalResponder::blockedTTL;
    static constexpr size_t maxPendingBlocked = LocalResponder::maxPendingBlocked;

    // Opens nothing; `start()` does. Blocked queries are stamped with `clock`'s
    // time. The daemon passes port 53 and the loopback address; tests may listen
    // elsewhere, and bound the forwarded queries in flight lower. The same port of
    // ::1 is listened on beside it when it can be.
    explicit DNSForwarder(Clock& clock, uint16_t port = 53, std::string listenAddress = "127.0.0.1",
                          size_t inFlightBound = maxInFlight);
    ~DNSForwarder();  // stops and joins every thread
    DNSForwarder(const DNSForwarder&) = delete;
    DNSForwarder& operator=(const DNSForwarder&) = delete;

    // Binds the UDP and TCP sockets and starts the receive, accept and forwarding
    // loops. True when listening (also when it already was); false with
    // `lastError()` set. Called from the tick thread only.
    bool start();

    // Stops the loops, closes the TCP clients, drops forwards still waiting for
    // an upstream, closes every descriptor and joins every thread. The daemon never stops its forwarder (the
    // process ends instead); tests do, and may start it again.
    void stop();

    bool isListening() const { return _isListening.load(std::memory_order_acquire); }
    // Listening on ::1 as well: this machine has IPv6 on its loopback and the port was free.
    bool listensOnIPv6() const { return _listensOnIPv6; }
    // The port, on every IPv6 address of this machine, of the sockets that take lookups sent
    // from an address to itself, and only those; 0 while there are none (no IPv6, or the
    // system refused them).
    uint16_t selfAddressedPort() const { return _selfAddressedPort; }
    // The UDP front ends sharing the port of 127.0.0.1 while listening.
    size_t receiverCount() const { return _udpReceiving; }
    // Forwarded queries that may wait for upstreams at once in all, and for one client or
    // domain; set at `start` from the descriptors the system allows.
    size_t inFlightBound() const { return _quota.total(); }
    size_t inFlightShare() const { return _quota.share(); }
    // How the last `start` went: success, or the system's text for the socket, bind or listen
    // call that failed (tick thread only).
    const Status& lastError() const { return _lastError; }
    const std::string& listenAddress() const { return _listenAddress; }
    uint16_t listenPort() const { return _listenPort; }

    // Replace the blocked set and the upstream list whole; a query in work keeps
    // the ones it started with.
    void setBlockedNames(std::shared_ptr<const DomainIndex> names);
    void setUpstreams(std::vector<Upstream> upstreams);
    // The names answered "no such domain" while anything is blocked (the DNS
    // canaries until set), replaced whole.
    void setBypassNames(std::shared_ptr<const DomainIndex> names);
    // While allow-list focus is in force, the only names that resolve; null ends it.
    void setAllowedNames(std::shared_ptr<const DomainIndex> names);

    // The blocked queries noted since the last drain, in arrival order.
    std::vector<BlockedQuery> drainBlocked();

    // The names whose answered addresses are noted (the configured sites, blocked
    // now or not), replaced whole; and the answers noted since the last drain.
    void setWatchedNames(std::shared_ptr<const DomainIndex> names);
    // Whether the answers for every name are noted (while an allow list is configured).
    void setWatchingEveryName(bool every);
    std::vector<LearnedAddress> drainLearned();

    // The reply to one query: format error, the blocked reply, an upstream's
    // reply, or server failure. Blocks while upstreams are asked; while not
    // listening, a query that needs an upstream gets a server failure.
    std::vector<uint8_t> respond(std::span<const uint8_t> query, bool overTCP);

  private:
    const std::string _listenAddress;
    const uint16_t _listenPort;
    std::atomic<bool> _isListening{false};
    bool _listensOnIPv6 = false;
    uint16_t _selfAddressedPort = 0;
    Status _lastError;

    const size_t _inFlightWanted;
    size_t _udpReceiving = 0;

    LocalResponder _responder;
    AddressLearner _learner;
    InFlightQuota _quota;
    UpstreamForwarder _upstream;
    // The front ends of 127.0.0.1's UDP port, the first `_udpReceiving` of them receiving.
    std::vector<std::unique_ptr<UDPFrontEnd>> _udp;
    TCPFrontEnd _tcp{_responder, _upstream, _quota};
    UDPFrontEnd _udp6{_responder, _upstream, _quota};
    TCPFrontEnd _tcp6{_responder, _upstream, _quota};
    UDPFrontEnd _udpSelfAddressed{_responder, _upstream, _quota};
    TCPFrontEnd _tcpSelfAddressed{_responder, _upstream, _quota};
};

}  // namespace vantry
