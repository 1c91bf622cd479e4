#include "daemon/dns/tcp_front_end.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "daemon/dns/dns_tcp_framing.hpp"
#include "daemon/dns/lookup_keys.hpp"
#include "daemon/platform/socket_calls.hpp"
#include "daemon/platform/thread_name.hpp"

namespace vantry {
namespace {

using namespace std::chrono_literals;
using Monotonic = std::chrono::steady_clock;

constexpr auto slotWait = 200ms;
constexpr auto loopErrorPause = 50ms;
constexpr size_t acceptsPerRound = 64;

Monotonic::duration seconds(double value) {
    return std::chrono::duration_cast<Monotonic::duration>(std::chrono::duration<double>(value));
}

bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

// One client. It is reading while it waits for no upstream and has nothing left
// to write; it holds a slot until it drains.
struct TCPFrontEnd::Connection {
    UniqueFd fd;
    uint64_t serial = 0;
    uint64_t source = 0;
    Monotonic::time_point expires;    // end of the connection's lifetime
    Monotonic::time_point deadline;   // end of the current wait: silence, a stalled write, draining
    Monotonic::time_point lastHeard;  // the client's last bytes, or the last reply written
    std::vector<uint8_t> input;       // received and not yet answered
    std::vector<uint8_t> output;      // framed replies not yet written
    size_t written = 0;               // of `output`
    size_t answered = 0;
    bool awaitingUpstream = false;
    bool finishing = false;  // ends gracefully once `output` is out
    bool draining = false;
    EventPoller::Interest interest = EventPoller::Interest::input;

    bool writing() const { return written < output.size(); }
    bool reading() const { return !awaitingUpstream && !writing() && !draining; }
};

// A client's query on its way upstream; the reply goes back to the loop, which
// finds the connection again by descriptor and serial (the descriptor may have
// been closed and reused in between).
class TCPFrontEnd::Flight final : public UpstreamForwarder::Flight {
  public:
    Flight(std::vector<uint8_t> query, TCPFrontEnd& frontEnd, int fd, uint64_t serial)
        : UpstreamForwarder::Flight(std::move(query)), _frontEnd(frontEnd), _fd(fd), _serial(serial) {}

    void hold(InFlightQuota::Hold hold) { _hold = std::move(hold); }

    void finish(std::span<const uint8_t> reply, const UpstreamSet::Server* from) override {
        _hold.release();
        if (reply.empty()) return;  // the forwarder stopped: nothing is due
        std::vector<uint8_t> bytes(reply.begin(), reply.end());
        if (UpstreamForwarder::needsTCP(reply, from)) {
            // Asking again over TCP blocks: a worker does it, not the loop.
            _frontEnd._retries.submit([&frontEnd = _frontEnd, query = query(), bytes = std::move(bytes),
                                       server = *from, fd = _fd, serial = _serial]() mutable {
                frontEnd.deliver(
                    {fd, serial, frontEnd._upstream.askAgainOverTCP(query, std::move(bytes), server)});
            });
            return;
        }
        _frontEnd.deliver({_fd, _serial, std::move(bytes)});
    }

  private:
    TCPFrontEnd& _frontEnd;
    const int _fd;
    const uint64_t _serial;
    InFlightQuota::Hold _hold;
};

TCPFrontEnd::TCPFrontEnd(LocalResponder& responder, UpstreamForwarder& upstream, InFlightQuota& quota)
    : _responder(responder), _upstream(upstream), _quota(quota) {}

TCPFrontEnd::~TCPFrontEnd() { stop(); }

bool TCPFrontEnd::start(UniqueFd listener) {
    if (!_poller.open() || !_poller.watch(listener.get())) {
        const int error = errno;
        _poller.close();
        errno = error;
        return false;
    }
    _listener = std::move(listener);
    {
        std::lock_guard guard(_repliesMutex);
        _replies.clear();
        _accepting = true;
    }
    _stopping.store(false);
    _thread = std::thread([this] { loop(); });
    return true;
}

void TCPFrontEnd::stop() {
    if (!_thread.joinable()) return;
    _stopping.store(true);
    _poller.wake();
    _thread.join();
    {
        std::lock_guard guard(_repliesMutex);
        _accepting = false;
        _replies.clear();
    }
    _retries.waitUntilIdle();
    _connections.clear();
    _waitingForSlot.clear();
    _draining.clear();
    _served = 0;
    _servedBySource.clear();
    _poller.close();
    _listener.reset();
}

void TCPFrontEnd::deliver(Reply reply) {
    std::lock_guard guard(_repliesMutex);
    if (!_accepting) return;
    _replies.push_back(std::move(reply));
    // One wake-up is enough for everything that arrives before the loop looks.
    if (_replies.size() == 1) _poller.wake();
}

void TCPFrontEnd::loop() {
    nameCurrentThread("vantry.dns.tcp");
    std::array<int, 64> ready;
    while (!_stopping.load(std::memory_order_relaxed)) {
        const size_t count = _poller.wait(ready, waitMilliseconds(Monotonic::now()));
        if (_stopping.load(std::memory_order_relaxed)) break;
        const auto now = Monotonic::now();
        // One look at the blocked set and the upstreams for the whole round,
        // let go at its end so that a replaced set is not kept alive while idle.
        _current = _responder.snapshot();
        takeReplies(now);
        for (size_t i = 0; i < count; ++i) {
            if (ready[i] == _listener.get()) {
                acceptAll(now);
            } else if (const auto found = _connections.find(ready[i]); found != _connections.end()) {
                serve(*found->second, now);
            }
        }
        expire(now);
        _current = {};
    }
}

int TCPFrontEnd::waitMilliseconds(Monotonic::time_point now) const {
    auto earliest = Monotonic::time_point::max();
    if (!_waitingForSlot.empty()) earliest = _waitingForSlot.front().since + slotWait;
    for (const auto& [fd, connection] : _connections) {
        if (connection->awaitingUpstream && !connection->writing()) continue;
        earliest = std::min(earliest, connection->deadline);
        if (connection->reading()) {
            earliest = std::min(earliest, connection->expires);
            earliest = std::min(earliest, silenceEnds(*connection));
        }
    }
    if (earliest == Monotonic::time_point::max()) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - now);
    return int(std::max<int64_t>(left.count(), 0));
}

void TCPFrontEnd::acceptAll(Monotonic::time_point now) {
    for (size_t i = 0; i < acceptsPerRound; ++i) {
        UniqueFd connection = acceptConnection(_listener.get());
        if (connection.valid()) {
            const uint64_t source = sourceOf(connection.get());
            admit(std::move(connection), source, now);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // Out of descriptors or memory: the listener stays ready, so pause
        // rather than spin.
        if (!wouldBlock()) std::this_thread::sleep_for(loopErrorPause);
        return;
    }
}

uint64_t TCPFrontEnd::sourceOf(int fd) {
    // Users are told apart from addresses by a bit no address key of a client's
    // address without its port sets.
    if (const std::optional<uint32_t> owner = localPeerOwner(fd)) return (uint64_t(1) << 63) | *owner;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) < 0) return 0;
    // Every connection of one address has a port of its own: the address alone is the source.
    if (peer.ss_family == AF_INET) reinterpret_cast<sockaddr_in&>(peer).sin_port = 0;
    if (peer.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6&>(peer).sin6_port = 0;
    return addressKey(peer) & ~(uint64_t(1) << 63);
}

// Serves the connection when a slot is free; otherwise it waits for one, in
// arrival order, and is turned away when none frees up in time.
void TCPFrontEnd::admit(UniqueFd fd, uint64_t source, Monotonic::time_point now) {
    if (!makeRoom(source, now)) {
        const size_t waiting = size_t(std::count_if(_waitingForSlot.begin(), _waitingForSlot.end(),
                                                    [&](const Admission& a) { return a.source == source; }));
        if (waiting < maxWaitingPerSource) _waitingForSlot.push_back({std::move(fd), source, now});
        return;
    }
    // Every reply is written whole in one call; holding back small segments would
    // only delay pipelined answers.
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (!_poller.watch(fd.get())) return;
    auto connection = std::make_unique<Connection>();
    connection->serial = _nextSerial++;
    connection->source = source;
    connection->expires = now + seconds(connectionLifetime);
    connection->deadline = now + seconds(clientTimeout);
    connection->lastHeard = now;
    connection->fd = std::move(fd);
    ++_served;
    ++_servedBySource[source];
    const int key = connection->fd.get();
    _connections[key] = std::move(connection);
}

bool TCPFrontEnd::makeRoom(uint64_t source, Monotonic::time_point now) {
    const auto own = _servedBySource.find(source);
    if (own != _servedBySource.end() && own->second >= slotCount) return evictLongestIdle(source, now);
    if (_served < connectionBound) return true;
    // The table is full: the source holding most gives up its connection idle longest.
    const auto busiest = std::max_element(_servedBySource.begin(), _servedBySource.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    return busiest != _servedBySource.end() && evictLongestIdle(busiest->first, now);
}

bool TCPFrontEnd::evictLongestIdle(uint64_t source, Monotonic::time_point now) {
    // Idle is a connection that neither sends nor is being written to: silent, or
    // waiting for an upstream (which may be dead). A connection whose replies are
    // going out is never evicted.
    Connection* longest = nullptr;
    for (const auto& [fd, connection] : _connections) {
        if (connection->source != source || connection->draining || connection->writing()) continue;
        if (longest == nullptr || connection->lastHeard < longest->lastHeard) longest = connection.get();
    }
    if (longest == nullptr || now - longest->lastHeard < seconds(shortestEvictableIdle)) return false;
    // The slot goes to the newcomer that made room, not to one waiting.
    close(longest->fd.get(), false);
    return true;
}

void TCPFrontEnd::releaseSlot(uint64_t source) {
    --_served;
    const auto found = _servedBySource.find(source);
    if (found != _servedBySource.end() && --found->second == 0) _servedBySource.erase(found);
}

TCPFrontEnd::Monotonic::time_point TCPFrontEnd::silenceEnds(const Connection& connection) const {
    const auto own = _servedBySource.find(connection.source);
    const bool pressured =
        _served >= connectionBound / 4 * 3 || (own != _servedBySource.end() && own->second >= pressureSlots);
    if (!pressured) return connection.deadline;
    return std::min(connection.deadline, connection.lastHeard + seconds(pressuredTimeout));
}

// Gives freed slots to the newcomers that waited longest and may have one, and
// turns away those that waited too long.
void TCPFrontEnd::admitWaiting(Monotonic::time_point now) {
    for (auto next = _waitingForSlot.begin(); next != _waitingForSlot.end();) {
        if (now - next->since > slotWait) {
            next = _waitingForSlot.erase(next);
            continue;
        }
        if (!makeRoom(next->source, now)) {
            ++next;
            continue;
        }
        Admission admitted = std::move(*next);
        next = _waitingForSlot.erase(next);
        admit(std::move(admitted.fd), admitted.source, now);
    }
}

void TCPFrontEnd::serve(Connection& connection, Monotonic::time_point now) {
    if (connection.draining) return drain(connection);
    if (connection.writing()) return flush(connection, now);
    if (connection.awaitingUpstream) {
        // Reported while nothing is watched for: the connection failed or hung up.
        return close(connection.fd.get());
    }
    const ssize_t count = ::recv(connection.fd.get(), _readBuffer.data(), _readBuffer.size(), 0);
    if (count < 0 && (errno == EINTR || wouldBlock())) return;
    // The end of the stream, or an error: a query cut short goes unanswered.
    if (count <= 0) return close(connection.fd.get());
    connection.input.insert(connection.input.end(), _readBuffer.begin(), _readBuffer.begin() + count);
    connection.deadline = now + seconds(clientTimeout);
    connection.lastHeard = now;
    answerBuffered(connection, now);
}

// Answers the complete queries received, in order, until one needs an upstream
// or a connection rule ends the connection; then writes what was answered.
void TCPFrontEnd::answerBuffered(Connection& connection, Monotonic::time_point now) {
    std::vector<uint8_t>& input = connection.input;
    size_t consumed = 0;
    while (!connection.awaitingUpstream) {
        if (connection.answered >= maxQueriesPerConnection || now >= connection.expires) {
            connection.finishing = true;
            break;
        }
        const DNSTCPFraming::QueryFrame frame =
            DNSTCPFraming::nextQuery(std::span<const uint8_t>(input).subspan(consumed));
        if (frame.state == DNSTCPFraming::QueryFrame::State::invalid) return close(connection.fd.get());
        if (frame.state == DNSTCPFraming::QueryFrame::State::incomplete) break;
        const std::span<const uint8_t> query = frame.query;
        consumed += frame.consumed;

        _reply.clear();
        LocalResponder::Outcome outcome = LocalResponder::answer(query, _current, _question, _reply);
        if (outcome.answered) {
            _responder.note(outcome);
            DNSTCPFraming::appendFramed(connection.output, _reply);  // a reply from memory always fits
            ++connection.answered;
            continue;
        }
        auto flight = std::make_shared<Flight>(std::vector<uint8_t>(query.begin(), query.end()), *this,
                                               connection.fd.get(), connection.serial);
        InFlightQuota::Hold hold = _quota.take(connection.source, flight->zone());
        if (!hold) {
            // Over its source's or its domain's share: a stream cannot skip a reply, so
            // the query fails at once.
            DNSMessage::appendErrorResponse(query, DNSMessage::ResponseCode::serverFailure, _reply);
            DNSTCPFraming::appendFramed(connection.output, _reply);
            ++connection.answered;
            continue;
        }
        flight->hold(std::move(hold));
        connection.awaitingUpstream = true;
        _upstream.forward(std::move(flight), _current.upstreams, _nextLane);
        _nextLane = (_nextLane + 1) % _upstream.laneCount();
    }
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(consumed));
    flush(connection, now);
}

// Writes what it can of the replies; once all are out the connection reads
// again, or drains when it is finishing.
void TCPFrontEnd::flush(Connection& connection, Monotonic::time_point now) {
    while (connection.writing()) {
        const ssize_t count = ::send(connection.fd.get(), connection.output.data() + connection.written,
                                     connection.output.size() - connection.written, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && wouldBlock()) break;
        if (count <= 0) return close(connection.fd.get());
        connection.written += size_t(count);
        connection.deadline = now + seconds(clientTimeout);
    }
    if (!connection.writing()) {
        connection.output.clear();
        connection.written = 0;
        if (connection.finishing) return startDraining(connection, now);
    }
    EventPoller::Interest interest = EventPoller::Interest::input;
    if (connection.writing())
        interest = EventPoller::Interest::output;
    else if (connection.awaitingUpstream)
        interest = EventPoller::Interest::nothing;
    if (interest != connection.interest) {
        if (!_poller.change(connection.fd.get(), interest)) return close(connection.fd.get());
        connection.interest = interest;
    }
}

// Ends a connection whose client may still have queries in flight. Closing with
// unread input makes the system reset the connection and throw away replies not
// yet received, so the write side is shut first (the end of stream follows the
// replies) and input is discarded until the client closes too, for at most the
// client timeout. The slot is free from here on.
void TCPFrontEnd::startDraining(Connection& connection, Monotonic::time_point now) {
    const int fd = connection.fd.get();
    if (::shutdown(fd, SHUT_WR) < 0) return close(fd);
    connection.draining = true;
    connection.input = {};
    connection.deadline = now + seconds(clientTimeout);
    releaseSlot(connection.source);
    if (connection.interest != EventPoller::Interest::input) {
        if (!_poller.change(fd, EventPoller::Interest::input)) return close(fd);
        connection.interest = EventPoller::Interest::input;
    }
    _draining.push_back(fd);
    if (_draining.size() > maxDraining) close(_draining.front());
    admitWaiting(now);
}

void TCPFrontEnd::drain(Connection& connection) {
    const ssize_t count = ::recv(connection.fd.get(), _readBuffer.data(), _readBuffer.size(), 0);
    if (count < 0 && (errno == EINTR || wouldBlock())) return;
    if (count <= 0) close(connection.fd.get());
}

void TCPFrontEnd::close(int fd, bool thenAdmit) {
    const auto found = _connections.find(fd);
    if (found == _connections.end()) return;
    const bool draining = found->second->draining;
    const uint64_t source = found->second->source;
    _connections.erase(found);  // closing the descriptor takes it out of the poller
    if (draining) {
        if (const auto at = std::find(_draining.begin(), _draining.end(), fd); at != _draining.end())
            _draining.erase(at);
        return;
    }
    releaseSlot(source);
    if (thenAdmit) admitWaiting(Monotonic::now());
}

void TCPFrontEnd::expire(Monotonic::time_point now) {
    std::vector<int> silent;
    std::vector<int> lived;
    for (const auto& [fd, connection] : _connections) {
        if (connection->awaitingUpstream && !connection->writing()) continue;
        if (connection->reading() && now >= connection->expires)
            lived.push_back(fd);
        else if (now >= (connection->reading() ? silenceEnds(*connection) : connection->deadline))
            silent.push_back(fd);
    }
    for (int fd : silent) close(fd);
    for (int fd : lived) {
        if (const auto found = _connections.find(fd); found != _connections.end()) {
            found->second->finishing = true;
            flush(*found->second, now);
        }
    }
    admitWaiting(now);
}

void TCPFrontEnd::takeReplies(Monotonic::time_point now) {
    std::vector<Reply> replies;
    {
        std::lock_guard guard(_repliesMutex);
        replies.swap(_replies);
    }
    for (Reply& reply : replies) {
        const auto found = _connections.find(reply.fd);
        if (found == _connections.end()) continue;
        Connection& connection = *found->second;
        if (connection.serial != reply.serial || !connection.awaitingUpstream) continue;
        if (!DNSTCPFraming::appendFramed(connection.output, reply.bytes)) {
            close(reply.fd);
            continue;
        }
        connection.awaitingUpstream = false;
        ++connection.answered;
        connection.deadline = now + seconds(clientTimeout);
        connection.lastHeard = now;
        answerBuffered(connection, now);
    }
}

}  // namespace vantry
