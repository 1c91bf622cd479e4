#include "daemon/dns/udp_front_end.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "daemon/dns/lookup_keys.hpp"
#include "daemon/platform/thread_name.hpp"

namespace vantry {
namespace {

using namespace std::chrono_literals;

constexpr auto loopErrorPause = 50ms;

}  // namespace

// A datagram's query on its way upstream, holding its place in the quota until it
// is finished; the reply goes back to its sender.
class UDPFrontEnd::Flight final : public UpstreamForwarder::Flight {
  public:
    Flight(std::span<const uint8_t> query, const sockaddr_storage& sender, socklen_t senderLength,
           UDPFrontEnd& frontEnd)
        : UpstreamForwarder::Flight({query.begin(), query.end()}),
          _sender(sender),
          _senderLength(senderLength),
          _frontEnd(frontEnd) {}

    void hold(InFlightQuota::Hold hold) { _hold = std::move(hold); }

    void finish(std::span<const uint8_t> reply, const UpstreamSet::Server*) override {
        if (!reply.empty()) {
            ::sendto(_frontEnd._socket.get(), reply.data(), reply.size(), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&_sender), _senderLength);
        }
        _hold.release();
    }

  private:
    // The lane's thread sends its round's replies in one call.
    void finishInRound(std::span<const uint8_t> reply, const UpstreamSet::Server*) override {
        _frontEnd._roundReplies[lane()].add(reply, _sender, _senderLength);
        _hold.release();
    }

    sockaddr_storage _sender;
    socklen_t _senderLength;
    UDPFrontEnd& _frontEnd;
    InFlightQuota::Hold _hold;
};

UDPFrontEnd::UDPFrontEnd(LocalResponder& responder, UpstreamForwarder& upstream, InFlightQuota& quota)
    : _responder(responder), _upstream(upstream), _quota(quota), _roundReplies(upstream.laneCount()) {
    // The socket is read only once there are replies: there are none before `start`.
    for (size_t lane = 0; lane < _roundReplies.size(); ++lane) {
        _upstream.addRoundEnd(lane, [this, &replies = _roundReplies[lane]] {
            if (!replies.empty()) replies.send(_socket.get());
        });
    }
}

UDPFrontEnd::~UDPFrontEnd() {
    stopReceiving();
    close();
}

void UDPFrontEnd::start(UniqueFd socket) {
    _socket = std::move(socket);
    _stopping.store(false);
    _receiveThread = std::thread([this] { receiveLoop(); });
}

void UDPFrontEnd::stopReceiving() {
    if (!_receiveThread.joinable()) return;
    _stopping.store(true);
    // Wakes the loop out of its blocking receive.
    ::shutdown(_socket.get(), SHUT_RD);
    _receiveThread.join();
}

void UDPFrontEnd::close() { _socket.reset(); }

void UDPFrontEnd::Outbox::add(std::span<const uint8_t> reply, const sockaddr_storage& to,
                              socklen_t toLength) {
    _bytes.insert(_bytes.end(), reply.begin(), reply.end());
    endReply(to, toLength);
}

void UDPFrontEnd::Outbox::endReply(const sockaddr_storage& to, socklen_t toLength) {
    _replies.push_back({_bytes.size(), to, toLength});
}

void UDPFrontEnd::Outbox::send(int fd) {
    _outgoing.clear();
    size_t start = 0;
    for (const Reply& reply : _replies) {
        _outgoing.push_back(
            {std::span<const uint8_t>(_bytes).subspan(start, reply.end - start), &reply.to, reply.toLength});
        start = reply.end;
    }
    sendDatagrams(fd, _outgoing);
    _bytes.clear();
    _replies.clear();
}

// What answering a batch needs, kept from one batch to the next so that a
// steady stream of queries allocates nothing.
struct UDPFrontEnd::Scratch {
    DNSQuestion question;
    Outbox answered;
    std::vector<size_t> forwarded;
    std::vector<std::string_view> blockedDomains;
};

// Answers datagrams received together. Whatever can be answered from memory goes
// out at once, in one call; each query that needs an upstream is sent on its way
// and left to the upstream forwarder, so that nothing here ever waits for an upstream.
void UDPFrontEnd::answer(const DatagramBatch& batch, size_t count, Scratch& scratch) {
    const LocalResponder::Snapshot current = _responder.snapshot();
    scratch.forwarded.clear();
    scratch.blockedDomains.clear();
    for (size_t i = 0; i < count; ++i) {
        const std::span<const uint8_t> bytes = batch.bytes(i);
        // An empty datagram is no query; it is dropped without pausing the loop,
        // so that a stream of them cannot stall everyone else's lookups.
        if (bytes.empty()) continue;
        LocalResponder::Outcome outcome =
            LocalResponder::answer(bytes, current, scratch.question, scratch.answered.bytes());
        if (!outcome.answered) {
            scratch.forwarded.push_back(i);
            continue;
        }
        scratch.answered.endReply(batch.sender(i), batch.senderLength(i));
        if (!outcome.blockedDomain.empty()) scratch.blockedDomains.push_back(outcome.blockedDomain);
        if (!outcome.refusedSite.empty()) _responder.noteRefused(std::move(outcome.refusedSite));
    }
    _responder.noteBlocked(scratch.blockedDomains);
    scratch.answered.send(_socket.get());

    for (size_t index : scratch.forwarded)
        forward(batch.bytes(index), batch.sender(index), batch.senderLength(index), current.upstreams);
}

// Sends the query on its way when its sender and its domain are within their
// shares of the quota; otherwise the query is shed, unanswered, as a full socket
// would shed it.
void UDPFrontEnd::forward(std::span<const uint8_t> query, const sockaddr_storage& sender,
                          socklen_t senderLength, const std::shared_ptr<const UpstreamSet>& upstreams) {
    auto flight = std::make_shared<Flight>(query, sender, senderLength, *this);
    InFlightQuota::Hold hold = _quota.take(addressKey(sender), flight->zone());
    if (!hold) return;
    flight->hold(std::move(hold));
    _upstream.forward(std::move(flight), upstreams, _nextLane);
    _nextLane = (_nextLane + 1) % _roundReplies.size();
}

void UDPFrontEnd::receiveLoop() {
    nameCurrentThread("vantry.dns.udp");
    // Datagrams that are already waiting are taken in one call; under load that
    // saves a system call per query.
    DatagramBatch batch(batchSize, UpstreamForwarder::maxMessage);
    Scratch scratch;
    while (!_stopping.load(std::memory_order_relaxed)) {
        const int received = batch.receive(_socket.get());
        if (_stopping.load(std::memory_order_relaxed)) break;
        if (received <= 0) {
            if (received == 0 || errno != EINTR) std::this_thread::sleep_for(loopErrorPause);
            continue;
        }
        answer(batch, size_t(received), scratch);
    }
}

}  // namespace vantry
