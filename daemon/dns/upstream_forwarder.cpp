#include "daemon/dns/upstream_forwarder.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <optional>

#include "core/dns_message.hpp"
#include "core/secure_random.hpp"
#include "daemon/dns/dns_tcp_framing.hpp"
#include "daemon/dns/lookup_keys.hpp"
#include "daemon/dns/socket_stream.hpp"
#include "daemon/platform/thread_name.hpp"

namespace vantry {
namespace {

using Monotonic = UpstreamForwarder::Monotonic;

Monotonic::duration timeoutDuration() {
    return std::chrono::duration_cast<Monotonic::duration>(
        std::chrono::duration<double>(UpstreamForwarder::upstreamTimeout));
}

// An upstream's reply is taken only when it is at least a header long and
// carries the query's ID.
bool acceptable(std::span<const uint8_t> query, std::span<const uint8_t> reply) {
    return reply.size() >= DNSMessage::headerLength && DNSMessage::id(reply) == DNSMessage::id(query);
}

std::vector<uint8_t> serverFailure(std::span<const uint8_t> query) {
    return DNSMessage::errorResponse(query, DNSMessage::ResponseCode::serverFailure);
}

// Connects without blocking for longer than `timeout`.
bool connectWithin(int fd, const UpstreamSet::Server& server, std::chrono::milliseconds timeout) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
    bool connected = ::connect(fd, server.get(), server.length) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd entry{fd, POLLOUT, 0};
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) == 1) {
            int pending = 0;
            socklen_t length = sizeof pending;
            connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending == 0;
        }
    }
    if (::fcntl(fd, F_SETFL, flags) < 0) return false;
    return connected;
}

// Asks the server over TCP, within the upstream timeout for each step.
std::optional<std::vector<uint8_t>> askOverTCP(std::span<const uint8_t> query,
                                               const UpstreamSet::Server& server) {
    UniqueFd fd = server.openSocket(SOCK_STREAM, false);
    if (!fd.valid()) return std::nullopt;
    setSocketTimeouts(fd.get(), UpstreamForwarder::upstreamTimeout);
    if (!connectWithin(fd.get(), server,
                       std::chrono::duration_cast<std::chrono::milliseconds>(timeoutDuration())))
        return std::nullopt;
    SocketStream stream(fd.get());
    if (!DNSTCPFraming::writeMessage(stream, query)) return std::nullopt;
    return DNSTCPFraming::readMessage(stream);
}

// A flight whose caller waits for it on its own thread.
class WaitingFlight final : public UpstreamForwarder::Flight {
  public:
    using Flight::Flight;

    void finish(std::span<const uint8_t> reply, const UpstreamSet::Server* from) override {
        std::lock_guard guard(_mutex);
        _reply.assign(reply.begin(), reply.end());
        _from = from;
        _finished = true;
        _done.notify_one();
    }

    // The reply, and the upstream it came from.
    std::pair<std::vector<uint8_t>, const UpstreamSet::Server*> wait() {
        std::unique_lock guard(_mutex);
        _done.wait(guard, [this] { return _finished; });
        return {std::move(_reply), _from};
    }

  private:
    std::mutex _mutex;
    std::condition_variable _done;
    bool _finished = false;
    std::vector<uint8_t> _reply;
    const UpstreamSet::Server* _from = nullptr;
};

}  // namespace

// One thread's share of the forwarding: its poller and its pending attempts.
struct UpstreamForwarder::Lane {
    EventPoller poller;
    std::thread thread;
    std::vector<std::function<void()>> roundEnds;
    std::vector<uint8_t> screened;                  // the reply given in place of one
    std::vector<std::shared_ptr<Flight>> expired;   // kept from one round to the next
    std::vector<std::shared_ptr<Flight>> starting;  // likewise
    // Guards what follows.
    std::mutex mutex;
    // Flights handed to the lane, whose first attempt its thread starts.
    std::vector<std::shared_ptr<Flight>> incoming;
    // The thread waits, or is about to, with nothing handed to it: a hand-over wakes it.
    bool asleep = false;
    // The flight of each pending attempt by its socket, and those flights again by
    // timeout, oldest first: attempts of one timeout expire in the order they began.
    std::vector<std::shared_ptr<Flight>> bySocket;
    std::array<Flight*, UpstreamTimeouts::levelCount> oldest{};
    std::array<Flight*, UpstreamTimeouts::levelCount> newest{};

    // Puts the flight's attempt on record as the newest of its timeout.
    void record(const std::shared_ptr<Flight>& flight) {
        const auto fd = size_t(flight->_socket);
        if (fd >= bySocket.size()) bySocket.resize(fd + 1);
        bySocket[fd] = flight;
        Flight*& last = newest[flight->_level];
        flight->_earlier = last;
        flight->_later = nullptr;
        (last != nullptr ? last->_later : oldest[flight->_level]) = flight.get();
        last = flight.get();
    }

    // Takes the flight's attempt off record and hands back the record's hold on it.
    std::shared_ptr<Flight> forget(Flight& flight) {
        (flight._earlier != nullptr ? flight._earlier->_later : oldest[flight._level]) = flight._later;
        (flight._later != nullptr ? flight._later->_earlier : newest[flight._level]) = flight._earlier;
        flight._earlier = flight._later = nullptr;
        return std::move(bySocket[size_t(flight._socket)]);
    }
};

UpstreamForwarder::Flight::Flight(std::vector<uint8_t> query)
    : _query(std::move(query)), _zone(queryZone(_query)) {}

UpstreamForwarder::UpstreamForwarder(size_t lanes)
    : _timeouts(timeoutDuration(), secureRandomBelow(UINT64_MAX)) {
    for (size_t i = 0; i < std::max<size_t>(lanes, 1); ++i) _lanes.push_back(std::make_unique<Lane>());
}

UpstreamForwarder::~UpstreamForwarder() { stop(); }

void UpstreamForwarder::addRoundEnd(size_t lane, std::function<void()> roundEnd) {
    _lanes[lane % _lanes.size()]->roundEnds.push_back(std::move(roundEnd));
}

bool UpstreamForwarder::start() {
    if (_running.load()) return true;
    for (const auto& lane : _lanes) {
        if (!lane->poller.open()) {
            const int error = errno;
            for (const auto& opened : _lanes) opened->poller.close();
            errno = error;
            return false;
        }
    }
    _running.store(true);
    for (const auto& lane : _lanes) lane->thread = std::thread([this, &lane = *lane] { loop(lane); });
    return true;
}

void UpstreamForwarder::stop() {
    // An attempt looks at `_running` under its lane's lock before it goes on record: one that
    // saw it still set is on record before the drain below takes that lock.
    if (!_running.exchange(false)) return;
    for (const auto& lane : _lanes) {
        lane->poller.wake();
        lane->thread.join();
    }
    std::vector<std::shared_ptr<Flight>> dropped;
    for (const auto& lane : _lanes) {
        std::lock_guard guard(lane->mutex);
        for (Flight*& oldest : lane->oldest) {
            while (oldest != nullptr) dropped.push_back(lane->forget(*oldest));
        }
        for (auto& flight : lane->incoming) dropped.push_back(std::move(flight));
        lane->incoming.clear();
    }
    for (const auto& flight : dropped) {
        if (flight->_socket >= 0) ::close(std::exchange(flight->_socket, -1));
        flight->finish({}, nullptr);
    }
    for (const auto& lane : _lanes) lane->poller.close();
}

void UpstreamForwarder::forward(std::shared_ptr<Flight> flight, std::shared_ptr<const UpstreamSet> upstreams,
                                size_t lane) {
    flight->_upstreams = std::move(upstreams);
    flight->_lane = lane % _lanes.size();
    Lane& handedTo = *_lanes[flight->_lane];
    bool handed = false;
    bool wake = false;
    {
        std::lock_guard guard(handedTo.mutex);
        if (_running.load(std::memory_order_relaxed)) {
            handedTo.incoming.push_back(flight);
            handed = true;
            wake = std::exchange(handedTo.asleep, false);
        }
    }
    if (!handed) return flight->finish(serverFailure(flight->_query), nullptr);
    if (wake) handedTo.poller.wake();
}

std::vector<uint8_t> UpstreamForwarder::exchange(std::span<const uint8_t> query,
                                                 std::shared_ptr<const UpstreamSet> upstreams, bool overTCP) {
    auto flight = std::make_shared<WaitingFlight>(std::vector<uint8_t>(query.begin(), query.end()));
    forward(flight, std::move(upstreams));
    auto [reply, from] = flight->wait();
    if (reply.empty()) return serverFailure(query);
    if (overTCP && needsTCP(reply, from)) return askAgainOverTCP(query, std::move(reply), *from);
    return std::move(reply);
}

// A TCP client cannot retry a truncated answer itself over the same path.
bool UpstreamForwarder::needsTCP(std::span<const uint8_t> reply, const UpstreamSet::Server* from) {
    return from != nullptr && reply.size() > 2 && (reply[2] & 0x02) != 0;
}

std::vector<uint8_t> UpstreamForwarder::askAgainOverTCP(std::span<const uint8_t> query,
                                                        std::vector<uint8_t> truncated,
                                                        const UpstreamSet::Server& from) const {
    std::optional<std::vector<uint8_t>> full = askOverTCP(query, from);
    if (!full || !acceptable(query, *full)) return truncated;
    std::vector<uint8_t> instead;
    if (_replyScreen && _replyScreen(query, *full, instead)) return instead;
    return std::move(*full);
}

// Sends the query to the next usable upstream on a fresh socket and leaves the
// answer (or the deadline) to the flight's lane, on whose thread this runs. With no
// upstream left, the flight ends with a server failure.
void UpstreamForwarder::startAttempt(const std::shared_ptr<Flight>& flight) {
    Lane& lane = *_lanes[flight->_lane];
    const std::vector<uint8_t>& query = flight->_query;
    const std::vector<UpstreamSet::Server>& servers = flight->_upstreams->servers();
    while (flight->_nextUpstream < servers.size()) {
        const UpstreamSet::Server& server = servers[flight->_nextUpstream++];
        UniqueFd fd = server.openSocket(SOCK_DGRAM, true);
        if (!fd.valid()) continue;
        // Not connected: a connect would cost a system call per query on the
        // forwarding path; the lane passes over datagrams from anyone else.
        const ssize_t sent =
            ::sendto(fd.get(), query.data(), query.size(), MSG_NOSIGNAL, server.get(), server.length);
        if (sent < 0 || size_t(sent) < query.size()) continue;

        // Watched, and on record before the lane next looks at what is ready.
        if (!lane.poller.watch(fd.get())) continue;
        const size_t level = _timeouts.levelFor(flight->_zone, server.address, Monotonic::now());
        std::lock_guard guard(lane.mutex);
        flight->_socket = fd.release();
        flight->_level = level;
        flight->_sentAt = Monotonic::now();
        flight->_deadline = flight->_sentAt + _timeouts.duration(level);
        lane.record(flight);
        return;
    }
    flight->_socket = -1;
    flight->finish(serverFailure(query), nullptr);
}

void UpstreamForwarder::loop(Lane& lane) {
    nameCurrentThread("vantry.dns.fwd");
    std::array<int, 64> ready;
    std::array<Flight*, ready.size()> answering;
    int timeout = -1;
    while (_running.load(std::memory_order_relaxed)) {
        bool handed = false;
        {
            std::lock_guard guard(lane.mutex);
            handed = !lane.incoming.empty();
            lane.asleep = !handed;
        }
        const size_t count = lane.poller.wait(ready, handed ? 0 : timeout);
        size_t found = 0;
        {
            // Only this thread takes the lane's flights off record, so they stay valid
            // after the lock.
            std::lock_guard guard(lane.mutex);
            lane.asleep = false;
            lane.starting.swap(lane.incoming);
            for (size_t i = 0; i < count; ++i) {
                const auto fd = size_t(ready[i]);
                if (fd < lane.bySocket.size() && lane.bySocket[fd] != nullptr)
                    answering[found++] = lane.bySocket[fd].get();
            }
        }
        for (size_t i = 0; i < found; ++i) takeAnswer(lane, *answering[i]);
        for (const auto& flight : lane.starting) startAttempt(flight);
        lane.starting.clear();
        timeout = expireAttempts(lane);
        for (const auto& roundEnd : lane.roundEnds) roundEnd();
    }
}

// Only an acceptable reply from the attempt's upstream ends it before its
// deadline. A datagram from another address or port, with another ID, too short
// to be a reply, or an error the system reports is passed over: anyone who
// guessed the socket's port could send one.
void UpstreamForwarder::takeAnswer(Lane& lane, Flight& flight) {
    // A few datagrams per round, so that a stream of unacceptable ones cannot
    // hold up the other attempts.
    constexpr int readsPerRound = 16;
    std::array<uint8_t, maxMessage> buffer;
    for (int read = 0; read < readsPerRound; ++read) {
        sockaddr_storage source{};
        socklen_t sourceLength = sizeof source;
        const ssize_t received = ::recvfrom(flight._socket, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&source), &sourceLength);
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (received < 0) continue;
        const UpstreamSet::Server& server = flight._upstreams->servers()[flight._nextUpstream - 1];
        const std::span<const uint8_t> reply(buffer.data(), size_t(received));
        if (!server.sent(source) || !acceptable(flight._query, reply)) continue;
        std::shared_ptr<Flight> answered;
        {
            std::lock_guard guard(lane.mutex);
            answered = lane.forget(flight);
        }
        ::close(std::exchange(answered->_socket, -1));
        _timeouts.answered(answered->_zone, server.address, Monotonic::now());
        if (_replyScreen && _replyScreen(answered->_query, reply, lane.screened)) {
            answered->finishInRound(lane.screened, &server);
            return;
        }
        if (_answerWatch) _answerWatch(reply, *answered->_upstreams);
        answered->finishInRound(reply, &server);
        return;
    }
}

// Moves the lane's attempts past their deadline on to their next upstream. Returns
// the milliseconds until the next deadline, or -1 when no attempt is pending.
int UpstreamForwarder::expireAttempts(Lane& lane) {
    std::vector<std::shared_ptr<Flight>>& expired = lane.expired;
    const auto now = Monotonic::now();
    {
        std::lock_guard guard(lane.mutex);
        for (Flight*& oldest : lane.oldest) {
            while (oldest != nullptr && oldest->_deadline <= now) expired.push_back(lane.forget(*oldest));
        }
    }
    for (const auto& flight : expired) {
        ::close(std::exchange(flight->_socket, -1));
        const UpstreamSet::Server& server = flight->_upstreams->servers()[flight->_nextUpstream - 1];
        _timeouts.timedOut(flight->_zone, server.address, flight->_level, flight->_sentAt, now);
        startAttempt(flight);
    }
    expired.clear();
    // The next deadline, those of the attempts just moved on included.
    auto next = Monotonic::time_point::max();
    {
        std::lock_guard guard(lane.mutex);
        for (const Flight* oldest : lane.oldest) {
            if (oldest != nullptr) next = std::min(next, oldest->_deadline);
        }
    }
    if (next == Monotonic::time_point::max()) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Monotonic::now());
    return int(std::max<int64_t>(left.count(), 0));
}

}  // namespace vantry
