#pragma once

// The local DNS server on 127.0.0.1:53 (UDP and TCP). Queries for a blocked
// domain or any of its sub-domains are answered here with the unspecified address
// (or an empty answer) and remembered for the statistics; every other query goes,
// unchanged, to the upstream servers one after the other until one answers.
// Nothing is cached. The tick thread replaces the blocked set and the upstream
// list whole and drains the remembered blocked queries; everything else runs on
// the forwarder's own threads.

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/domain_set.hpp"
#include "core/moment.hpp"
#include "daemon/dns/worker_pool.hpp"

namespace vantry {

class DNSForwarder {
  public:
    // One upstream DNS server, reached on port 53.
    struct Upstream {
        // An IPv4 address, or an IPv6 address optionally followed by "%" and an
        // interface name (a scope).
        std::string server;
        // When present and not empty, the interface queries must leave through.
        std::optional<std::string> interfaceName;
        bool operator==(const Upstream&) const = default;
    };

    // A query answered locally because a blocked domain covered it.
    struct BlockedQuery {
        std::string domain;  // the member of the blocked set, not the queried name
        Moment at;
        bool operator==(const BlockedQuery&) const = default;
    };

    static constexpr size_t maxMessage = 4096;
    static constexpr size_t udpSlotCount = 64;
    static constexpr size_t tcpSlotCount = 16;
    static constexpr double tcpConnectionLifetime = 10.0;
    static constexpr size_t tcpMaxQueriesPerConnection = 32;
    static constexpr double tcpClientTimeout = 2.0;
    static constexpr double upstreamTimeout = 3.0;
    static constexpr uint16_t upstreamPort = 53;
    static constexpr uint32_t blockedTTL = 5;
    static constexpr size_t maxPendingBlocked = 4096;

    // Opens nothing; `start()` does. The daemon passes port 53 and the loopback
    // address; tests may listen elsewhere.
    explicit DNSForwarder(uint16_t port = 53, std::string listenAddress = "127.0.0.1");
    ~DNSForwarder();  // stops and joins every thread
    DNSForwarder(const DNSForwarder&) = delete;
    DNSForwarder& operator=(const DNSForwarder&) = delete;

    // Binds the UDP and TCP sockets and starts the receive and accept loops. True
    // when listening (also when it already was); false with `lastError()` set.
    // Called from the tick thread only.
    bool start();

    // Stops the loops, waits for the TCP clients and the queries being answered
    // from memory, drops forwards still waiting for an upstream, closes every
    // descriptor and joins every thread. The daemon never stops its forwarder (the
    // process ends instead); tests do, and may start it again.
    void stop();

    bool isListening() const { return _isListening.load(std::memory_order_acquire); }
    // The system's text for the last failed socket, bind or listen call (tick thread only).
    const std::optional<std::string>& lastError() const { return _lastError; }
    const std::string& listenAddress() const { return _listenAddress; }
    uint16_t listenPort() const { return _listenPort; }

    // Replace the blocked set and the upstream list whole; a query in work keeps
    // the ones it started with.
    void setBlockedNames(DomainSet names);
    void setUpstreams(std::vector<Upstream> upstreams);

    // The blocked queries noted since the last drain, in arrival order.
    std::vector<BlockedQuery> drainBlocked();

    // The reply to one query: format error, the blocked reply, an upstream's
    // reply, or server failure. Blocks while upstreams are asked.
    std::vector<uint8_t> respond(std::span<const uint8_t> query, bool overTCP);

  private:
    // The blocked set and upstream list as one query sees them.
    struct Snapshot {
        std::shared_ptr<const DomainSet> blockedNames;
        std::shared_ptr<const std::vector<Upstream>> upstreams;
    };
    struct Datagram;
    struct Flight;

    Snapshot snapshot();
    // The reply when no upstream is needed (malformed, blocked, no upstream at all);
    // absent when the query must be forwarded. Sets `blockedDomain` for a blocked name.
    std::optional<std::vector<uint8_t>> answerLocally(std::span<const uint8_t> query, const Snapshot& current,
                                                      std::optional<std::string>& blockedDomain);
    std::vector<uint8_t> forward(std::span<const uint8_t> query, bool overTCP,
                                 const std::vector<Upstream>& upstreams);
    void noteBlocked(std::vector<std::string> domains);
    void udpReceiveLoop();
    void tcpAcceptLoop();
    void serveTCPClient(int connection);
    void submitDatagrams(std::vector<Datagram> datagrams);
    void runAnsweringLane();
    void answerDatagrams(std::vector<Datagram>& datagrams);
    void startAttempt(const std::shared_ptr<Flight>& flight);
    void finishFlight(Flight& flight, std::span<const uint8_t> reply);
    void forwardingLoop();
    void wakeForwardingLoop();
    void takeAnswer(int fd);
    void expireAttempts();

    const std::string _listenAddress;
    const uint16_t _listenPort;

    // Guards the three collections below. Holders only copy, swap or append.
    std::mutex lock;
    std::shared_ptr<const DomainSet> _blockedNames;
    std::shared_ptr<const std::vector<Upstream>> _upstreams;
    std::vector<BlockedQuery> _pendingBlocked;

    int udpSocket = -1;
    int tcpSocket = -1;
    CountingSemaphore udpSlots{udpSlotCount};
    CountingSemaphore tcpSlots{tcpSlotCount};
    std::atomic<bool> _isListening{false};
    std::atomic<bool> _stopping{false};
    std::optional<std::string> _lastError;
    std::thread _udpThread;
    std::thread _tcpThread;

    // Received datagrams waiting for the answering lane, which runs on one worker
    // at a time and only ever answers from memory or hands queries on.
    std::mutex _laneMutex;
    std::deque<std::vector<Datagram>> _laneQueue;
    bool _laneActive = false;

    // UDP queries being forwarded, each on its own upstream socket, all watched by
    // one event loop. At most `udpSlotCount` are in flight (each holds a slot).
    int _epoll = -1;
    int _wakeFd = -1;
    std::thread _forwardThread;
    std::mutex _flightsMutex;  // guards the map
    std::unordered_map<int, std::shared_ptr<Flight>> _flightsBySocket;

    // Declared last: destroyed first, so no task outlives the members it uses.
    // TCP clients each have a worker of their own; one more runs the answering lane.
    WorkerPool workers{"vantry.dns.workers", tcpSlotCount + 1};
};

}  // namespace vantry
