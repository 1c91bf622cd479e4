#pragma once

// The forwarder's TCP side: one thread serves every client from one event loop,
// within the connection rules (query count, lifetime, silence, connections at
// once in all and for each source). A source is the user owning the client's
// socket, where the system tells it, or else the client's address: one user
// reopening connections as soon as they are closed only ever displaces its own,
// and a newcomer finding the table full displaces the connection idle longest of
// the source holding most, so a user with fewer connections is always served.
// Framed queries are taken one at a time per connection and answered in
// order: from memory at once, or through the upstream forwarder, whose reply
// comes back to the loop while the other clients are served. A connection that
// reached its query count or lifetime gives up its slot as soon as its replies
// are out; its input is then drained, for at most the client timeout, outside
// the slots.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/unique_fd.hpp"
#include "daemon/dns/in_flight_quota.hpp"
#include "daemon/dns/local_responder.hpp"
#include "daemon/dns/upstream_forwarder.hpp"
#include "daemon/dns/worker_pool.hpp"
#include "daemon/platform/event_poller.hpp"

namespace vantry {

class TCPFrontEnd {
  public:
    // Connections one source is served at once.
    static constexpr size_t slotCount = 16;
    // Connections served at once in all.
    static constexpr size_t connectionBound = 64;
    static constexpr double connectionLifetime = 10.0;
    static constexpr size_t maxQueriesPerConnection = 32;
    static constexpr double clientTimeout = 2.0;
    // Connections past their last reply, draining their input; beyond this many
    // the oldest is closed at once.
    static constexpr size_t maxDraining = 64;
    // With this many slots taken by its source, or three quarters of the table in
    // all, a silent client is under pressure: it is closed after `pressuredTimeout`
    // instead of `clientTimeout`.
    static constexpr size_t pressureSlots = 12;
    static constexpr double pressuredTimeout = 0.5;
    // A newcomer finding every slot of its source, or of the table, taken closes
    // the connection idle longest (silent, or waiting for an upstream) of its own
    // source, or of the source holding most, once it has been idle this long; until
    // then the newcomer waits for a slot.
    static constexpr double shortestEvictableIdle = 0.05;
    // Newcomers of one source waiting for a slot at most; beyond that they are closed at once.
    static constexpr size_t maxWaitingPerSource = 4;

    // Forwards through `upstream`, within `quota`.
    TCPFrontEnd(LocalResponder& responder, UpstreamForwarder& upstream, InFlightQuota& quota);
    ~TCPFrontEnd();
    TCPFrontEnd(const TCPFrontEnd&) = delete;
    TCPFrontEnd& operator=(const TCPFrontEnd&) = delete;

    // Serves the listening socket: starts the event loop. False with errno set
    // when the system refuses a poller.
    bool start(UniqueFd listener);
    // Ends the loop, closes every connection (a query still waiting for an
    // upstream goes unanswered) and the listening socket.
    void stop();

  private:
    using Monotonic = std::chrono::steady_clock;
    struct Connection;
    class Flight;
    struct Reply {
        int fd;
        uint64_t serial;
        std::vector<uint8_t> bytes;
    };
    struct Admission {
        UniqueFd fd;
        uint64_t source;
        Monotonic::time_point since;
    };

    void loop();
    void acceptAll(Monotonic::time_point now);
    void admit(UniqueFd fd, uint64_t source, Monotonic::time_point now);
    // Whether a newcomer of `source` finds a slot, making room when it may.
    bool makeRoom(uint64_t source, Monotonic::time_point now);
    void admitWaiting(Monotonic::time_point now);
    // Closes the slot holder of `source` idle longest, if one has been idle long enough;
    // true when it did.
    bool evictLongestIdle(uint64_t source, Monotonic::time_point now);
    void releaseSlot(uint64_t source);
    // When a silent connection is closed: sooner while the table is under pressure.
    Monotonic::time_point silenceEnds(const Connection& connection) const;
    void serve(Connection& connection, Monotonic::time_point now);
    void answerBuffered(Connection& connection, Monotonic::time_point now);
    void flush(Connection& connection, Monotonic::time_point now);
    void drain(Connection& connection);
    void startDraining(Connection& connection, Monotonic::time_point now);
    // Closes the connection; its slot goes to a newcomer waiting for one unless `thenAdmit` is false.
    void close(int fd, bool thenAdmit = true);
    // The source of an accepted connection: its owner where the system tells it, else its address.
    static uint64_t sourceOf(int fd);
    void expire(Monotonic::time_point now);
    void takeReplies(Monotonic::time_point now);
    int waitMilliseconds(Monotonic::time_point now) const;
    void deliver(Reply reply);

    LocalResponder& _responder;
    UpstreamForwarder& _upstream;
    InFlightQuota& _quota;
    UniqueFd _listener;
    EventPoller _poller;
    std::atomic<bool> _stopping{false};
    std::thread _thread;

    // Loop thread only.
    std::unordered_map<int, std::unique_ptr<Connection>> _connections;
    std::deque<Admission> _waitingForSlot;
    std::deque<int> _draining;  // oldest first
    size_t _served = 0;         // connections holding a slot
    std::unordered_map<uint64_t, size_t> _servedBySource;
    uint64_t _nextSerial = 0;
    size_t _nextLane = 0;
    LocalResponder::Snapshot _current;
    DNSQuestion _question;
    std::vector<uint8_t> _reply;
    // Bytes taken from a client per read; a client that sends more is read again
    // once these are answered.
    std::array<uint8_t, 4096> _readBuffer;

    // Upstream replies on their way back to the loop.
    std::mutex _repliesMutex;
    std::vector<Reply> _replies;
    bool _accepting = false;  // whether replies are still taken (guards the poller's wake-up)

    // Declared last: destroyed first. Asks upstreams again over TCP for replies
    // that came truncated, off the loop.
    WorkerPool _retries{"vantry.dns.workers", slotCount};
};

}  // namespace vantry
