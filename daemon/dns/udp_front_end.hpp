#pragma once

// The forwarder's UDP side. One thread receives datagrams in batches, answers
// from memory whatever it can, straight from the receive buffers and all in one
// send, and hands each query that needs an upstream to the upstream forwarder,
// whose thread sends the reply back through the same socket. Nothing on this
// thread waits for an upstream, so no hand-over to another thread is needed.
// Only forwarded queries take a slot: a query answered from memory never waits
// behind the upstreams, however slow they are.

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "core/unique_fd.hpp"
#include "daemon/dns/local_responder.hpp"
#include "daemon/dns/upstream_forwarder.hpp"
#include "daemon/dns/worker_pool.hpp"
#include "daemon/platform/datagram_batch.hpp"

namespace vantry {

class UDPFrontEnd {
  public:
    // Forwarded queries in flight at once. One that finds no slot waits for one,
    // in arrival order, and is shed when none frees up in time.
    static constexpr size_t slotCount = 64;
    // Forwarded queries waiting for a slot at most; beyond that they are shed.
    static constexpr size_t maxWaiting = 1024;

    UDPFrontEnd(LocalResponder& responder, UpstreamForwarder& upstream);
    ~UDPFrontEnd();
    UDPFrontEnd(const UDPFrontEnd&) = delete;
    UDPFrontEnd& operator=(const UDPFrontEnd&) = delete;

    // Serves the bound socket: starts the receive loop.
    void start(UniqueFd socket);
    // Ends the receive loop and sheds the forwards still waiting for a slot. Replies to forwarded queries
    // still go out through the socket until `close`.
    void stopReceiving();
    // Closes the socket; the upstream forwarder must have stopped by then.
    void close();

  private:
    struct Datagram;
    class Flight;
    struct Waiting;
    struct Scratch;

    // Replies to send together through the socket: their bytes one after the
    // other, and where each ends and goes. Kept between sends, so that a steady
    // stream of replies allocates nothing.
    class Outbox {
      public:
        // Appends a reply.
        void add(std::span<const uint8_t> reply, const sockaddr_storage& to, socklen_t toLength);
        // Where a reply is written in place: `endReply` ends it at the bytes' end.
        std::vector<uint8_t>& bytes() { return _bytes; }
        void endReply(const sockaddr_storage& to, socklen_t toLength);
        bool empty() const { return _replies.empty(); }
        // Sends every reply, in as few calls as the system allows, and empties the outbox.
        void send(int fd);

      private:
        struct Reply {
            size_t end;  // in `_bytes`
            sockaddr_storage to;
            socklen_t toLength;
        };
        std::vector<uint8_t> _bytes;
        std::vector<Reply> _replies;
        std::vector<OutgoingDatagram> _outgoing;
    };

    void receiveLoop();
    void answer(const DatagramBatch& batch, size_t count, Scratch& scratch);
    void forwardOrWait(Datagram datagram, const std::shared_ptr<const UpstreamSet>& upstreams);
    void releaseSlot();
    void admitWaiting();
    void shedStaleWaiting();

    LocalResponder& _responder;
    UpstreamForwarder& _upstream;
    UniqueFd _socket;
    std::atomic<bool> _stopping{false};
    std::thread _receiveThread;

    CountingSemaphore _slots{slotCount};

    // Forwarded queries waiting for a slot, oldest first; a slot that frees up
    // goes to the oldest at once, on whichever thread freed it.
    std::mutex _waitingMutex;
    std::deque<Waiting> _waiting;
    std::atomic<size_t> _waitingCount{0};

    // The replies of the upstream forwarder's current round; only its thread uses them.
    Outbox _roundReplies;
};

}  // namespace vantry
