#pragma once

// The forwarder's UDP side: one socket (of several on the same address and port,
// among which the system spreads its clients) and one thread that receives
// datagrams in batches, answers from memory whatever it can, straight from the
// receive buffers and all in one send, and hands each query that needs an upstream
// to a lane of the upstream forwarder (each in turn), whose thread sends the reply
// back through the same socket. Nothing on this thread waits for an upstream, so no
// hand-over to another thread is needed. Only forwarded queries take a place in
// the in-flight quota, and one that finds none is shed at once: a query answered
// from memory never waits behind the upstreams, however slow they are.

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "core/unique_fd.hpp"
#include "daemon/dns/in_flight_quota.hpp"
#include "daemon/dns/local_responder.hpp"
#include "daemon/dns/upstream_forwarder.hpp"
#include "daemon/platform/datagram_batch.hpp"

namespace vantry {

class UDPFrontEnd {
  public:
    // Datagrams taken in one receive at most.
    static constexpr size_t batchSize = 64;

    // Forwards through `upstream`, within `quota`.
    UDPFrontEnd(LocalResponder& responder, UpstreamForwarder& upstream, InFlightQuota& quota);
    ~UDPFrontEnd();
    UDPFrontEnd(const UDPFrontEnd&) = delete;
    UDPFrontEnd& operator=(const UDPFrontEnd&) = delete;

    // Serves the bound socket: starts the receive loop.
    void start(UniqueFd socket);
    // Ends the receive loop. Replies to forwarded queries still go out through the
    // socket until `close`.
    void stopReceiving();
    // Closes the socket; the upstream forwarder must have stopped by then.
    void close();

  private:
    class Flight;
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
    void forward(std::span<const uint8_t> query, const sockaddr_storage& sender, socklen_t senderLength,
                 const std::shared_ptr<const UpstreamSet>& upstreams);

    LocalResponder& _responder;
    UpstreamForwarder& _upstream;
    InFlightQuota& _quota;
    size_t _nextLane = 0;  // receive thread only
    UniqueFd _socket;
    std::atomic<bool> _stopping{false};
    std::thread _receiveThread;

    // The replies of each lane's current round; only that lane's thread uses them.
    std::vector<Outbox> _roundReplies;
};

}  // namespace vantry
