#pragma once

// Sends queries on to the upstream servers, one after the other until one
// answers acceptably. Every attempt has a fresh UDP socket of its own (a reply can
// only come to the port that attempt chose), opened non-blocking in one call.
// The work is spread over lanes, each a thread with its own poller and its own
// pending attempts: whoever forwards hands the flight to a lane, whose thread
// opens and sends each attempt, watches it and settles it by an acceptable answer
// or by its timeout (see `UpstreamTimeouts`). Callers never wait for an upstream
// unless they ask to (`exchange`), and never spend a system call on one.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "daemon/dns/upstream_set.hpp"
#include "daemon/dns/upstream_timeouts.hpp"
#include "daemon/platform/event_poller.hpp"

namespace vantry {

class UpstreamForwarder {
  public:
    // The longest an attempt waits for its upstream.
    static constexpr double upstreamTimeout = 3.0;
    static constexpr size_t maxMessage = 4096;
    using Monotonic = std::chrono::steady_clock;

    // One query on its way through the upstreams. Whoever received the query
    // derives from this to say where the reply goes.
    class Flight {
      public:
        explicit Flight(std::vector<uint8_t> query);
        virtual ~Flight() = default;
        const std::vector<uint8_t>& query() const { return _query; }
        // The domain the query's name falls under (see `queryZone`).
        uint64_t zone() const { return _zone; }
        // The lane it was handed to, whose thread finishes it in rounds.
        size_t lane() const { return _lane; }

        // Called exactly once: with an upstream's acceptable reply and that
        // upstream; with a server failure and no upstream when none answered; or
        // with an empty reply when the forwarder stopped first (nothing is due).
        virtual void finish(std::span<const uint8_t> reply, const UpstreamSet::Server* from) = 0;

      protected:
        // How a lane's thread finishes the flight with an upstream's reply, one of
        // a round of replies taken together. A receiver that sends replies more
        // cheaply several at a time may hold this one back until the round ends
        // (see `addRoundEnd`); by default the flight is finished at once.
        virtual void finishInRound(std::span<const uint8_t> reply, const UpstreamSet::Server* from) {
            finish(reply, from);
        }

      private:
        friend class UpstreamForwarder;
        std::vector<uint8_t> _query;
        uint64_t _zone;
        std::shared_ptr<const UpstreamSet> _upstreams;
        size_t _nextUpstream = 0;
        size_t _lane = 0;
        int _socket = -1;   // the current attempt's socket
        size_t _level = 0;  // of the current attempt's timeout
        Monotonic::time_point _sentAt;
        Monotonic::time_point _deadline;
        // Its neighbours among its lane's pending attempts of the same timeout, which
        // are kept in deadline order.
        Flight* _earlier = nullptr;
        Flight* _later = nullptr;
    };

    explicit UpstreamForwarder(size_t lanes = 1);
    ~UpstreamForwarder();
    UpstreamForwarder(const UpstreamForwarder&) = delete;
    UpstreamForwarder& operator=(const UpstreamForwarder&) = delete;

    size_t laneCount() const { return _lanes.size(); }

    // Called on `lane`'s thread at the end of every round of replies, for
    // whatever flights held back in `finishInRound`; one for each front end that
    // holds flights back there. Added before `start`.
    void addRoundEnd(size_t lane, std::function<void()> roundEnd);
    // Called on a lane's thread with every acceptable upstream reply and the
    // upstreams it was asked of, before the flight is finished. Set before `start`.
    using AnswerWatch = std::function<void(std::span<const uint8_t> reply, const UpstreamSet& upstreams)>;
    void setAnswerWatch(AnswerWatch watch) { _answerWatch = std::move(watch); }
    // Called with every acceptable upstream reply and the query it answers, before
    // anything else sees it, on a lane's thread or on a TCP client's retry:
    // true when `instead` holds the reply to give in its place (which is then not
    // watched). Set before `start`.
    using ReplyScreen = std::function<bool(std::span<const uint8_t> query, std::span<const uint8_t> reply,
                                           std::vector<uint8_t>& instead)>;
    void setReplyScreen(ReplyScreen screen) { _replyScreen = std::move(screen); }

    // Opens the pollers and starts the lanes' threads; false with errno set.
    bool start();
    // Joins the threads; flights still waiting for an upstream are finished with
    // an empty reply and their sockets closed.
    void stop();

    // Hands the flight to `lane`, whose thread sends its query to the first usable
    // upstream of `upstreams` and does the rest. When the forwarder is not running,
    // the flight is finished at once with a server failure.
    void forward(std::shared_ptr<Flight> flight, std::shared_ptr<const UpstreamSet> upstreams,
                 size_t lane = 0);

    // Forwards one query and waits for its reply (a server failure when none came).
    // For a TCP client (`overTCP`) a truncated reply is asked again of the same
    // upstream over TCP, and kept when that fails.
    std::vector<uint8_t> exchange(std::span<const uint8_t> query,
                                  std::shared_ptr<const UpstreamSet> upstreams, bool overTCP);

    // Whether a TCP client's reply from an upstream must be asked again over TCP:
    // it came truncated from that upstream.
    static bool needsTCP(std::span<const uint8_t> reply, const UpstreamSet::Server* from);
    // The reply to `query` asked of `from` over TCP (screened), or `truncated` when
    // that fails. Blocks for up to the upstream timeout for each step.
    std::vector<uint8_t> askAgainOverTCP(std::span<const uint8_t> query, std::vector<uint8_t> truncated,
                                         const UpstreamSet::Server& from) const;

  private:
    struct Lane;

    void startAttempt(const std::shared_ptr<Flight>& flight);
    void loop(Lane& lane);
    void takeAnswer(Lane& lane, Flight& flight);
    int expireAttempts(Lane& lane);

    std::vector<std::unique_ptr<Lane>> _lanes;
    std::atomic<bool> _running{false};
    UpstreamTimeouts _timeouts;
    AnswerWatch _answerWatch;
    ReplyScreen _replyScreen;
};

}  // namespace vantry
