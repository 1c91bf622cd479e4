#include "daemon/dns/udp_front_end.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "daemon/platform/thread_name.hpp"

namespace vantry {
namespace {

using namespace std::chrono_literals;

constexpr auto slotWait = 200ms;
constexpr auto loopErrorPause = 50ms;

}  // namespace

// One UDP query as received.
struct UDPFrontEnd::Datagram {
    std::vector<uint8_t> bytes;
    sockaddr_storage sender{};
    socklen_t senderLength = 0;
};

// A forwarded query waiting for a slot.
struct UDPFrontEnd::Waiting {
    Datagram datagram;
    std::shared_ptr<const UpstreamSet> upstreams;
    std::chrono::steady_clock::time_point since;
};

// A datagram's query on its way upstream, holding a slot until it is finished;
// the reply goes back to its sender.
class UDPFrontEnd::Flight final : public UpstreamForwarder::Flight {
  public:
    Flight(Datagram datagram, UDPFrontEnd& frontEnd)
        : UpstreamForwarder::Flight(std::move(datagram.bytes)),
          _sender(datagram.sender),
          _senderLength(datagram.senderLength),
          _frontEnd(frontEnd) {}
    ~Flight() override { releaseSlot(); }

    void finish(std::span<const uint8_t> reply, const UpstreamSet::Server*) override {
        if (!reply.empty()) {
            ::sendto(_frontEnd._socket.get(), reply.data(), reply.size(), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&_sender), _senderLength);
        }
        releaseSlot();
    }

  private:
    // The upstream forwarder's thread sends its round's replies in one call.
    void finishInRound(std::span<const uint8_t> reply, const UpstreamSet::Server*) override {
        _frontEnd._roundReplies.add(reply, _sender, _senderLength);
        releaseSlot();
    }

    void releaseSlot() {
        if (std::exchange(_holdsSlot, false)) _frontEnd.releaseSlot();
    }

    sockaddr_storage _sender;
    socklen_t _senderLength;
    UDPFrontEnd& _frontEnd;
    bool _holdsSlot = true;
};

UDPFrontEnd::UDPFrontEnd(LocalResponder& responder, UpstreamForwarder& upstream)
    : _responder(responder), _upstream(upstream) {
    // The socket is read only once there are replies: there are none before `start`.
    _upstream.addRoundEnd([this] {
        if (!_roundReplies.empty()) _roundReplies.send(_socket.get());
    });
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
    std::lock_guard guard(_waitingMutex);
    _waiting.clear();
    _waitingCount.store(0);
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

    for (size_t index : scratch.forwarded) {
        const std::span<const uint8_t> bytes = batch.bytes(index);
        forwardOrWait({{bytes.begin(), bytes.end()}, batch.sender(index), batch.senderLength(index)},
                      current.upstreams);
    }
}

void UDPFrontEnd::forwardOrWait(Datagram datagram, const std::shared_ptr<const UpstreamSet>& upstreams) {
    if (_waitingCount.load() == 0 && _slots.tryAcquire()) {
        _upstream.forward(std::make_shared<Flight>(std::move(datagram), *this), upstreams);
        return;
    }
    {
        std::lock_guard guard(_waitingMutex);
        shedStaleWaiting();
        if (_waiting.size() >= maxWaiting) return;  // overloaded: shed the query
        _waiting.push_back({std::move(datagram), upstreams, std::chrono::steady_clock::now()});
        _waitingCount.fetch_add(1);
    }
    // A slot freed since the look above went unclaimed: take it now.
    admitWaiting();
}

// Drops the queries that waited for a slot too long (the caller holds the mutex).
void UDPFrontEnd::shedStaleWaiting() {
    const auto now = std::chrono::steady_clock::now();
    while (!_waiting.empty() && now - _waiting.front().since > slotWait) {
        _waiting.pop_front();
        _waitingCount.fetch_sub(1);
    }
}

void UDPFrontEnd::releaseSlot() {
    _slots.release();
    if (_waitingCount.load() > 0) admitWaiting();
}

// Hands free slots to the queries that waited longest, shedding those that
// waited too long. A flight that finishes at once frees its slot again within
// this call; the loop here takes it rather than a nested call.
void UDPFrontEnd::admitWaiting() {
    static thread_local bool admitting = false;
    if (admitting) return;
    admitting = true;
    while (true) {
        std::optional<Waiting> next;
        {
            std::lock_guard guard(_waitingMutex);
            shedStaleWaiting();
            if (_waiting.empty() || !_slots.tryAcquire()) break;
            next.emplace(std::move(_waiting.front()));
            _waiting.pop_front();
            _waitingCount.fetch_sub(1);
        }
        _upstream.forward(std::make_shared<Flight>(std::move(next->datagram), *this), next->upstreams);
    }
    admitting = false;
}

void UDPFrontEnd::receiveLoop() {
    nameCurrentThread("vantry.dns.udp");
    // Datagrams that are already waiting are taken in one call; under load that
    // saves a system call per query.
    DatagramBatch batch(slotCount, UpstreamForwarder::maxMessage);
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
