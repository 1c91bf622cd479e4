#include "daemon/dns/udp_front_end.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "daemon/platform/datagram_batch.hpp"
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
    void releaseSlot() {
        if (std::exchange(_holdsSlot, false)) _frontEnd.releaseSlot();
    }

    sockaddr_storage _sender;
    socklen_t _senderLength;
    UDPFrontEnd& _frontEnd;
    bool _holdsSlot = true;
};

UDPFrontEnd::UDPFrontEnd(LocalResponder& responder, UpstreamForwarder& upstream)
    : _responder(responder), _upstream(upstream) {}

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
    _lane.waitUntilIdle();
    std::lock_guard guard(_waitingMutex);
    _waiting.clear();
    _waitingCount.store(0);
}

void UDPFrontEnd::close() { _socket.reset(); }

void UDPFrontEnd::submit(std::vector<Datagram> datagrams) {
    bool startLane = false;
    {
        std::lock_guard guard(_laneMutex);
        _laneQueue.push_back(std::move(datagrams));
        startLane = !std::exchange(_laneActive, true);
    }
    if (startLane) _lane.submit([this] { runLane(); });
}

// While datagrams keep arriving, the lane keeps its worker and takes them without
// any hand-over between threads.
void UDPFrontEnd::runLane() {
    while (true) {
        std::vector<Datagram> datagrams;
        {
            std::lock_guard guard(_laneMutex);
            if (_laneQueue.empty()) {
                _laneActive = false;
                return;
            }
            datagrams = std::move(_laneQueue.front());
            _laneQueue.pop_front();
        }
        answer(datagrams);
    }
}

// Answers datagrams received together. Whatever can be answered from memory goes
// out at once, in one call; each query that needs an upstream is sent on its way
// and left to the upstream forwarder, so that nothing here ever waits for an upstream.
void UDPFrontEnd::answer(std::vector<Datagram>& datagrams) {
    const LocalResponder::Snapshot current = _responder.snapshot();
    std::vector<std::vector<uint8_t>> replies;
    std::vector<OutgoingDatagram> outgoing;
    std::vector<size_t> answered;
    std::vector<size_t> forwarded;
    std::vector<std::string> blockedDomains;
    replies.reserve(datagrams.size());
    answered.reserve(datagrams.size());
    for (size_t i = 0; i < datagrams.size(); ++i) {
        std::optional<std::string> blockedDomain;
        if (auto reply = LocalResponder::answer(datagrams[i].bytes, current, blockedDomain)) {
            replies.push_back(std::move(*reply));
            answered.push_back(i);
            if (blockedDomain) blockedDomains.push_back(std::move(*blockedDomain));
        } else {
            forwarded.push_back(i);
        }
    }
    _responder.noteBlocked(std::move(blockedDomains));

    if (!answered.empty()) {
        outgoing.reserve(answered.size());
        for (size_t k = 0; k < answered.size(); ++k) {
            const Datagram& datagram = datagrams[answered[k]];
            outgoing.push_back({replies[k], &datagram.sender, datagram.senderLength});
        }
        sendDatagrams(_socket.get(), outgoing);
    }

    for (size_t index : forwarded) forwardOrWait(std::move(datagrams[index]), current.upstreams);
    for (size_t i = 0; i < datagrams.size(); ++i) _intake.release();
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
    // saves a system call and a hand-over to a worker per query.
    DatagramBatch batch(slotCount, UpstreamForwarder::maxMessage);
    while (!_stopping.load(std::memory_order_relaxed)) {
        const int received = batch.receive(_socket.get());
        if (_stopping.load(std::memory_order_relaxed)) break;
        if (received <= 0) {
            if (received == 0 || errno != EINTR) std::this_thread::sleep_for(loopErrorPause);
            continue;
        }

        std::vector<Datagram> admitted;
        for (size_t i = 0; i < size_t(received); ++i) {
            const std::span<const uint8_t> bytes = batch.bytes(i);
            // An empty datagram is no query; it is dropped without pausing the loop,
            // so that a stream of them cannot stall everyone else's lookups.
            if (bytes.empty()) continue;
            if (!_intake.tryAcquire()) {
                // Hand over what is admitted before waiting for the lane to catch up.
                if (!admitted.empty()) submit(std::exchange(admitted, {}));
                if (!_intake.acquire(slotWait)) continue;  // overloaded: shed the datagram
            }
            admitted.push_back({{bytes.begin(), bytes.end()}, batch.sender(i), batch.senderLength(i)});
        }
        if (!admitted.empty()) submit(std::move(admitted));
    }
}

}  // namespace vantry
