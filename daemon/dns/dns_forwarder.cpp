#include "daemon/dns/dns_forwarder.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/atomic_file.hpp"
#include "core/blocked_url.hpp"
#include "core/dns_message.hpp"
#include "core/unique_fd.hpp"
#include "daemon/dns/dns_tcp_framing.hpp"

#if !defined(IP_BOUND_IF) && !defined(SO_BINDTOIFINDEX)
#define SO_BINDTOIFINDEX 62
#endif

namespace vantry {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int listenBacklog = 16;
constexpr auto slotWait = 200ms;
constexpr auto loopErrorPause = 50ms;

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// The upstream's address on port 53: IPv4, or IPv6 with the scope named after "%".
std::optional<SocketAddress> upstreamAddress(const std::string& server) {
    SocketAddress address;
    sockaddr_in v4{};
    if (inet_pton(AF_INET, server.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(DNSForwarder::upstreamPort);
        std::memcpy(&address.storage, &v4, sizeof v4);
        address.length = sizeof v4;
        return address;
    }
    const size_t percent = server.find('%');
    const std::string host = server.substr(0, percent);
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(DNSForwarder::upstreamPort);
        v6.sin6_flowinfo = 0;
        v6.sin6_scope_id = percent == std::string::npos ? 0 : if_nametoindex(server.c_str() + percent + 1);
        std::memcpy(&address.storage, &v6, sizeof v6);
        address.length = sizeof v6;
        return address;
    }
    return std::nullopt;
}

// A loopback server would be this forwarder itself.
bool isLoopbackServer(const std::string& server) {
    if (server.starts_with("127.") || server == "::1") return true;
    std::string lower = server;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.starts_with("::ffff:127.");
}

void setTimeouts(int fd, double seconds) {
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(seconds);
    timeout.tv_usec = static_cast<suseconds_t>((seconds - double(timeout.tv_sec)) * 1e6);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Makes the socket leave through the named interface. A name the system does not
// know leaves the socket unbound.
void bindToInterface(int fd, int family, const std::optional<std::string>& interfaceName) {
    if (!interfaceName || interfaceName->empty()) return;
    const unsigned index = if_nametoindex(interfaceName->c_str());
    if (index == 0) return;
#if defined(IP_BOUND_IF)
    if (family == AF_INET6) {
        setsockopt(fd, IPPROTO_IPV6, IPV6_BOUND_IF, &index, sizeof index);
    } else {
        setsockopt(fd, IPPROTO_IP, IP_BOUND_IF, &index, sizeof index);
    }
#else
    (void)family;
    const int value = static_cast<int>(index);
    setsockopt(fd, SOL_SOCKET, SO_BINDTOIFINDEX, &value, sizeof value);
#endif
}

// A connected stream socket as a byte stream. Writes never raise SIGPIPE.
class SocketStream final : public DNSTCPFraming::ByteStream {
  public:
    explicit SocketStream(int fd) : _fd(fd) {}

    bool readExact(std::span<uint8_t> buffer) override {
        size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t count = ::recv(_fd, buffer.data() + done, buffer.size() - done, 0);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return false;
            done += static_cast<size_t>(count);
        }
        return true;
    }

    bool writeAll(std::span<const uint8_t> bytes) override {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t count = ::send(_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return false;
            done += static_cast<size_t>(count);
        }
        return true;
    }

  private:
    int _fd;
};

std::optional<std::vector<uint8_t>> forwardUDP(std::span<const uint8_t> query,
                                               const DNSForwarder::Upstream& upstream) {
    const auto address = upstreamAddress(upstream.server);
    if (!address) return std::nullopt;
    UniqueFd fd(::socket(address->family(), SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return std::nullopt;
    setTimeouts(fd.get(), DNSForwarder::upstreamTimeout);
    bindToInterface(fd.get(), address->family(), upstream.interfaceName);

    const ssize_t sent = ::sendto(fd.get(), query.data(), query.size(), 0, address->get(), address->length);
    if (sent < 0 || size_t(sent) < query.size()) return std::nullopt;

    std::array<uint8_t, DNSForwarder::maxMessage> buffer;
    const ssize_t received = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
    if (received <= 0) return std::nullopt;
    return std::vector<uint8_t>(buffer.begin(), buffer.begin() + received);
}

// Connects without blocking for longer than the upstream timeout.
bool connectWithin(int fd, const SocketAddress& address, std::chrono::milliseconds timeout) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
    bool connected = ::connect(fd, address.get(), address.length) == 0;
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

std::optional<std::vector<uint8_t>> forwardTCP(std::span<const uint8_t> query,
                                               const DNSForwarder::Upstream& upstream) {
    const auto address = upstreamAddress(upstream.server);
    if (!address) return std::nullopt;
    UniqueFd fd(::socket(address->family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return std::nullopt;
    setTimeouts(fd.get(), DNSForwarder::upstreamTimeout);
    bindToInterface(fd.get(), address->family(), upstream.interfaceName);
    const auto connectTimeout =
        std::chrono::milliseconds(static_cast<int>(DNSForwarder::upstreamTimeout * 1000));
    if (!connectWithin(fd.get(), *address, connectTimeout)) return std::nullopt;

    SocketStream stream(fd.get());
    if (!DNSTCPFraming::writeMessage(stream, query)) return std::nullopt;
    return DNSTCPFraming::readMessage(stream);
}

// Ends a connection whose client may still have queries in flight. Closing with
// unread input makes the system reset the connection and throw away replies not
// yet sent, so the write side is shut first (the replies go out, then the end of
// stream) and input is discarded until the client closes too, for at most the
// client timeout.
void closeGracefully(int connection) {
    if (::shutdown(connection, SHUT_WR) < 0) return;
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(DNSForwarder::tcpClientTimeout));
    std::array<uint8_t, 4096> discard;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return;
        pollfd entry{connection, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        const ssize_t count = ::recv(connection, discard.data(), discard.size(), MSG_DONTWAIT);
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (count <= 0) return;
    }
}

// Opens a socket of `type` bound to the listening address, with address reuse.
// On failure returns an invalid descriptor and leaves errno set.
UniqueFd boundSocket(int type, const sockaddr_in& address) {
    UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return fd;
    const int on = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0 ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        const int error = errno;
        fd.reset();
        errno = error;
    }
    return fd;
}

}  // namespace

DNSForwarder::DNSForwarder(uint16_t port, std::string listenAddress)
    : _listenAddress(std::move(listenAddress)),
      _listenPort(port),
      _blockedNames(std::make_shared<const DomainSet>()),
      _upstreams(std::make_shared<const std::vector<Upstream>>()) {}

DNSForwarder::~DNSForwarder() { stop(); }

bool DNSForwarder::start() {
    if (isListening()) return true;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(_listenPort);
    if (inet_pton(AF_INET, _listenAddress.c_str(), &address.sin_addr) != 1) {
        _lastError = errorDescription(EINVAL);
        return false;
    }

    UniqueFd udp = boundSocket(SOCK_DGRAM, address);
    if (!udp.valid()) {
        _lastError = errorDescription(errno);
        return false;
    }
    UniqueFd tcp = boundSocket(SOCK_STREAM, address);
    if (!tcp.valid() || ::listen(tcp.get(), listenBacklog) < 0) {
        _lastError = errorDescription(errno);
        return false;
    }

    UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    epoll_event wakeEvent{};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.fd = wake.get();
    if (!epoll.valid() || !wake.valid() ||
        ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, wake.get(), &wakeEvent) < 0) {
        _lastError = errorDescription(errno);
        return false;
    }

    udpSocket = udp.release();
    tcpSocket = tcp.release();
    _epoll = epoll.release();
    _wakeFd = wake.release();
    _stopping.store(false);
    _isListening.store(true, std::memory_order_release);
    _lastError.reset();
    _forwardThread = std::thread([this] { forwardingLoop(); });
    _udpThread = std::thread([this] { udpReceiveLoop(); });
    _tcpThread = std::thread([this] { tcpAcceptLoop(); });
    return true;
}

void DNSForwarder::stop() {
    if (!isListening()) return;
    _stopping.store(true);
    // Wakes the loops out of their blocking receive and accept.
    ::shutdown(udpSocket, SHUT_RD);
    ::shutdown(tcpSocket, SHUT_RD);
    if (_udpThread.joinable()) _udpThread.join();
    if (_tcpThread.joinable()) _tcpThread.join();
    // Replies go out through udpSocket: it stays open until no query is in work.
    workers.waitUntilIdle();
    wakeForwardingLoop();
    if (_forwardThread.joinable()) _forwardThread.join();
    {
        // Forwards still waiting for an upstream are dropped unanswered.
        std::lock_guard guard(_flightsMutex);
        for (const auto& [fd, flight] : _flightsBySocket) ::close(fd);
        _flightsBySocket.clear();
    }
    ::close(_epoll);
    ::close(_wakeFd);
    ::close(udpSocket);
    ::close(tcpSocket);
    _epoll = _wakeFd = udpSocket = tcpSocket = -1;
    _isListening.store(false, std::memory_order_release);
}

void DNSForwarder::setBlockedNames(DomainSet names) {
    auto replacement = std::make_shared<const DomainSet>(std::move(names));
    {
        std::lock_guard guard(lock);
        _blockedNames.swap(replacement);
    }
    // The old set is released here, outside the lock (or later by a query still using it).
}

void DNSForwarder::setUpstreams(std::vector<Upstream> upstreams) {
    auto replacement = std::make_shared<const std::vector<Upstream>>(std::move(upstreams));
    {
        std::lock_guard guard(lock);
        _upstreams.swap(replacement);
    }
}

std::vector<DNSForwarder::BlockedQuery> DNSForwarder::drainBlocked() {
    std::vector<BlockedQuery> drained;
    {
        std::lock_guard guard(lock);
        drained.swap(_pendingBlocked);
    }
    return drained;
}

// One UDP query in work. It holds a `udpSlots` slot from the moment it is admitted
// and gives it back when it is destroyed or answered, whichever comes first.
struct DNSForwarder::Datagram {
    std::vector<uint8_t> bytes;
    sockaddr_storage sender{};
    socklen_t senderLength = 0;
    CountingSemaphore* slot = nullptr;

    Datagram() = default;
    Datagram(Datagram&& other) noexcept
        : bytes(std::move(other.bytes)),
          sender(other.sender),
          senderLength(other.senderLength),
          slot(std::exchange(other.slot, nullptr)) {}
    Datagram& operator=(Datagram&& other) noexcept {
        if (this != &other) {
            done();
            bytes = std::move(other.bytes);
            sender = other.sender;
            senderLength = other.senderLength;
            slot = std::exchange(other.slot, nullptr);
        }
        return *this;
    }
    Datagram(const Datagram&) = delete;
    ~Datagram() { done(); }

    void done() {
        if (slot != nullptr) std::exchange(slot, nullptr)->release();
    }
};

DNSForwarder::Snapshot DNSForwarder::snapshot() {
    std::lock_guard guard(lock);
    return {_blockedNames, _upstreams};
}

void DNSForwarder::noteBlocked(std::vector<std::string> domains) {
    if (domains.empty()) return;
    const Moment now = wallClockNow();
    std::lock_guard guard(lock);
    for (std::string& domain : domains) {
        if (_pendingBlocked.size() >= maxPendingBlocked) break;
        _pendingBlocked.push_back({std::move(domain), now});
    }
}

std::optional<std::vector<uint8_t>> DNSForwarder::answerLocally(std::span<const uint8_t> query,
                                                                const Snapshot& current,
                                                                std::optional<std::string>& blockedDomain) {
    const auto question = DNSMessage::parseQuestion(query);
    if (!question) return DNSMessage::errorResponse(query, DNSMessage::ResponseCode::formatError);
    if (auto domain = BlockedURL::matchingDomain(question->name, *current.blockedNames)) {
        blockedDomain = std::move(domain);
        return DNSMessage::blockedResponse(query, *question, blockedTTL);
    }
    if (current.upstreams->empty())
        return DNSMessage::errorResponse(query, DNSMessage::ResponseCode::serverFailure);
    return std::nullopt;
}

std::vector<uint8_t> DNSForwarder::forward(std::span<const uint8_t> query, bool overTCP,
                                           const std::vector<Upstream>& upstreams) {
    const auto queryID = DNSMessage::id(query);
    for (const Upstream& upstream : upstreams) {
        if (isLoopbackServer(upstream.server)) continue;
        auto reply = forwardUDP(query, upstream);
        if (!reply) continue;
        // A TCP client cannot retry a truncated answer itself over the same path:
        // ask the same upstream over TCP and keep the truncated reply if that fails.
        if (overTCP && reply->size() >= 3 && ((*reply)[2] & 0x02) != 0) {
            if (auto full = forwardTCP(query, upstream)) reply = std::move(full);
        }
        if (reply->size() >= DNSMessage::headerLength && DNSMessage::id(*reply) == queryID)
            return std::move(*reply);
    }
    return DNSMessage::errorResponse(query, DNSMessage::ResponseCode::serverFailure);
}

std::vector<uint8_t> DNSForwarder::respond(std::span<const uint8_t> query, bool overTCP) {
    const Snapshot current = snapshot();
    std::optional<std::string> blockedDomain;
    if (auto reply = answerLocally(query, current, blockedDomain)) {
        if (blockedDomain) noteBlocked({std::move(*blockedDomain)});
        return std::move(*reply);
    }
    return forward(query, overTCP, *current.upstreams);
}

// One UDP query on its way through the upstreams, one attempt at a time.
struct DNSForwarder::Flight {
    Datagram datagram;
    std::shared_ptr<const std::vector<Upstream>> upstreams;
    size_t nextUpstream = 0;
    int socket = -1;  // the current attempt's upstream socket
    Clock::time_point deadline;
};

void DNSForwarder::submitDatagrams(std::vector<Datagram> datagrams) {
    bool startLane = false;
    {
        std::lock_guard guard(_laneMutex);
        _laneQueue.push_back(std::move(datagrams));
        startLane = !std::exchange(_laneActive, true);
    }
    if (startLane) workers.submit([this] { runAnsweringLane(); });
}

// While datagrams keep arriving, the lane keeps its worker and takes them without
// any hand-over between threads.
void DNSForwarder::runAnsweringLane() {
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
        answerDatagrams(datagrams);
    }
}

// Answers datagrams received together. Whatever can be answered from memory goes
// out at once, in one call; each query that needs an upstream is sent on its way
// and left to the forwarding loop, so that nothing here ever waits for an upstream.
void DNSForwarder::answerDatagrams(std::vector<Datagram>& datagrams) {
    const Snapshot current = snapshot();
    std::vector<std::vector<uint8_t>> replies;
    std::vector<size_t> answered;
    std::vector<size_t> forwarded;
    std::vector<std::string> blockedDomains;
    replies.reserve(datagrams.size());
    answered.reserve(datagrams.size());
    for (size_t i = 0; i < datagrams.size(); ++i) {
        std::optional<std::string> blockedDomain;
        if (auto reply = answerLocally(datagrams[i].bytes, current, blockedDomain)) {
            replies.push_back(std::move(*reply));
            answered.push_back(i);
            if (blockedDomain) blockedDomains.push_back(std::move(*blockedDomain));
        } else {
            forwarded.push_back(i);
        }
    }
    noteBlocked(std::move(blockedDomains));

    if (!answered.empty()) {
        std::vector<iovec> parts(answered.size());
        std::vector<mmsghdr> messages(answered.size());
        for (size_t k = 0; k < answered.size(); ++k) {
            Datagram& datagram = datagrams[answered[k]];
            parts[k] = {replies[k].data(), replies[k].size()};
            messages[k] = {};
            messages[k].msg_hdr.msg_name = &datagram.sender;
            messages[k].msg_hdr.msg_namelen = datagram.senderLength;
            messages[k].msg_hdr.msg_iov = &parts[k];
            messages[k].msg_hdr.msg_iovlen = 1;
        }
        size_t sent = 0;
        while (sent < messages.size()) {
            const int count =
                ::sendmmsg(udpSocket, messages.data() + sent, unsigned(messages.size() - sent), MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR) continue;
            sent += count > 0 ? size_t(count) : 1;  // a reply that cannot be sent is given up
        }
        for (size_t index : answered) datagrams[index].done();
    }

    for (size_t index : forwarded) {
        auto flight = std::make_shared<Flight>();
        flight->datagram = std::move(datagrams[index]);
        flight->upstreams = current.upstreams;
        startAttempt(flight);
    }
}

// Sends the query to the next usable upstream on a fresh socket and leaves the
// answer (or the 3-second deadline) to the forwarding loop. With no upstream left,
// the client gets a server failure.
void DNSForwarder::startAttempt(const std::shared_ptr<Flight>& flight) {
    const std::vector<uint8_t>& query = flight->datagram.bytes;
    while (flight->nextUpstream < flight->upstreams->size()) {
        const Upstream& upstream = (*flight->upstreams)[flight->nextUpstream++];
        if (isLoopbackServer(upstream.server)) continue;
        const auto address = upstreamAddress(upstream.server);
        if (!address) continue;
        UniqueFd fd(::socket(address->family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd.valid()) continue;
        bindToInterface(fd.get(), address->family(), upstream.interfaceName);
        const ssize_t sent =
            ::sendto(fd.get(), query.data(), query.size(), 0, address->get(), address->length);
        if (sent < 0 || size_t(sent) < query.size()) continue;

        // Watched before it is registered: the loop looks an early answer up again
        // (level-triggered) once the flight is on record.
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd.get();
        if (::epoll_ctl(_epoll, EPOLL_CTL_ADD, fd.get(), &event) < 0) continue;
        flight->socket = fd.get();
        flight->deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(upstreamTimeout));
        bool first = false;
        {
            std::lock_guard guard(_flightsMutex);
            first = _flightsBySocket.empty();
            _flightsBySocket[fd.release()] = flight;
        }
        // A loop asleep without any deadline must learn of this one; otherwise it
        // wakes by an earlier deadline anyway (every attempt gets the same time).
        if (first) wakeForwardingLoop();
        return;
    }
    finishFlight(*flight, DNSMessage::errorResponse(query, DNSMessage::ResponseCode::serverFailure));
}

void DNSForwarder::finishFlight(Flight& flight, std::span<const uint8_t> reply) {
    Datagram& datagram = flight.datagram;
    ::sendto(udpSocket, reply.data(), reply.size(), MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(&datagram.sender), datagram.senderLength);
    datagram.done();
}

void DNSForwarder::wakeForwardingLoop() {
    const uint64_t one = 1;
    (void)!::write(_wakeFd, &one, sizeof one);
}

void DNSForwarder::forwardingLoop() {
    pthread_setname_np(pthread_self(), "vantry.dns.fwd");
    std::array<epoll_event, 64> events;
    while (!_stopping.load(std::memory_order_relaxed)) {
        int timeout = -1;
        {
            std::lock_guard guard(_flightsMutex);
            if (!_flightsBySocket.empty()) {
                Clock::time_point earliest = Clock::time_point::max();
                for (const auto& [fd, flight] : _flightsBySocket)
                    earliest = std::min(earliest, flight->deadline);
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now());
                timeout = int(std::max<int64_t>(left.count(), 0));
            }
        }
        const int count = ::epoll_wait(_epoll, events.data(), int(events.size()), timeout);
        for (int i = 0; i < count; ++i) {
            const int fd = events[size_t(i)].data.fd;
            if (fd == _wakeFd) {
                uint64_t drained;
                (void)!::read(_wakeFd, &drained, sizeof drained);
                continue;
            }
            takeAnswer(fd);
        }
        expireAttempts();
    }
}

// The first datagram on an upstream socket settles that attempt: an acceptable
// answer goes to the client, anything else moves on to the next upstream.
void DNSForwarder::takeAnswer(int fd) {
    std::shared_ptr<Flight> flight;
    {
        std::lock_guard guard(_flightsMutex);
        const auto found = _flightsBySocket.find(fd);
        if (found == _flightsBySocket.end()) return;  // not on record yet: reported again next round
        flight = found->second;
    }
    std::array<uint8_t, maxMessage> buffer;
    const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    {
        std::lock_guard guard(_flightsMutex);
        _flightsBySocket.erase(fd);
    }
    ::close(fd);
    flight->socket = -1;
    const std::span<const uint8_t> reply(buffer.data(), received > 0 ? size_t(received) : 0);
    if (reply.size() >= DNSMessage::headerLength &&
        DNSMessage::id(reply) == DNSMessage::id(flight->datagram.bytes)) {
        finishFlight(*flight, reply);
    } else {
        startAttempt(flight);
    }
}

void DNSForwarder::expireAttempts() {
    std::vector<std::shared_ptr<Flight>> expired;
    {
        const auto now = Clock::now();
        std::lock_guard guard(_flightsMutex);
        for (auto it = _flightsBySocket.begin(); it != _flightsBySocket.end();) {
            if (it->second->deadline > now) {
                ++it;
                continue;
            }
            expired.push_back(std::move(it->second));
            it = _flightsBySocket.erase(it);
        }
    }
    for (const auto& flight : expired) {
        ::close(std::exchange(flight->socket, -1));
        startAttempt(flight);
    }
}

void DNSForwarder::udpReceiveLoop() {
    pthread_setname_np(pthread_self(), "vantry.dns.udp");
    // Datagrams that are already waiting are taken in one call; under load that
    // saves a system call and a hand-over to a worker per query.
    constexpr size_t receiveBatch = udpSlotCount;
    std::vector<std::array<uint8_t, maxMessage>> buffers(receiveBatch);
    std::vector<sockaddr_storage> senders(receiveBatch);
    std::vector<iovec> parts(receiveBatch);
    std::vector<mmsghdr> messages(receiveBatch);
    for (size_t i = 0; i < receiveBatch; ++i) parts[i] = {buffers[i].data(), maxMessage};

    while (!_stopping.load(std::memory_order_relaxed)) {
        for (size_t i = 0; i < receiveBatch; ++i) {
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int received =
            ::recvmmsg(udpSocket, messages.data(), unsigned(receiveBatch), MSG_WAITFORONE, nullptr);
        if (_stopping.load(std::memory_order_relaxed)) break;
        if (received <= 0) {
            if (received == 0 || errno != EINTR) std::this_thread::sleep_for(loopErrorPause);
            continue;
        }

        std::vector<Datagram> batch;
        for (int i = 0; i < received; ++i) {
            const size_t length = messages[size_t(i)].msg_len;
            // An empty datagram is no query; it is dropped without pausing the loop,
            // so that a stream of them cannot stall everyone else's lookups.
            if (length == 0) continue;
            if (!udpSlots.tryAcquire()) {
                // Hand over what is admitted before waiting for a slot to free up.
                if (!batch.empty()) submitDatagrams(std::exchange(batch, {}));
                if (!udpSlots.acquire(slotWait)) continue;  // overloaded: shed the datagram
            }
            Datagram datagram;
            datagram.bytes.assign(buffers[size_t(i)].begin(), buffers[size_t(i)].begin() + long(length));
            datagram.sender = senders[size_t(i)];
            datagram.senderLength = messages[size_t(i)].msg_hdr.msg_namelen;
            datagram.slot = &udpSlots;
            batch.push_back(std::move(datagram));
        }
        if (!batch.empty()) submitDatagrams(std::move(batch));
    }
}

void DNSForwarder::tcpAcceptLoop() {
    pthread_setname_np(pthread_self(), "vantry.dns.tcp");
    while (!_stopping.load(std::memory_order_relaxed)) {
        const int connection = ::accept4(tcpSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (_stopping.load(std::memory_order_relaxed)) {
            if (connection >= 0) ::close(connection);
            break;
        }
        if (connection < 0) {
            if (errno != EINTR) std::this_thread::sleep_for(loopErrorPause);
            continue;
        }
        if (!tcpSlots.acquire(slotWait)) {  // overloaded: turn the client away
            ::close(connection);
            continue;
        }
        workers.submit([this, connection] {
            UniqueFd owned(connection);
            struct SlotRelease {
                CountingSemaphore& slots;
                ~SlotRelease() { slots.release(); }
            } release{tcpSlots};
            serveTCPClient(owned.get());
        });
    }
}

void DNSForwarder::serveTCPClient(int connection) {
    setTimeouts(connection, tcpClientTimeout);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(tcpConnectionLifetime));
    // Every reply is written whole in one call; holding back small segments would
    // only delay pipelined answers.
    const int on = 1;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    SocketStream stream(connection);
    const auto result = DNSTCPFraming::serve(
        stream, tcpMaxQueriesPerConnection, [&] { return Clock::now() >= deadline; },
        [this](std::span<const uint8_t> query) { return respond(query, true); });
    if (result.end == DNSTCPFraming::End::queryLimit || result.end == DNSTCPFraming::End::deadlinePassed) {
        closeGracefully(connection);
    }
}

}  // namespace vantry
