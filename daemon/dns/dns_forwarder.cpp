#include "daemon/dns/dns_forwarder.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/atomic_file.hpp"
#include "core/secure_random.hpp"
#include "daemon/platform/socket_calls.hpp"

namespace vantry {
namespace {

constexpr int listenBacklog = 16;
// Descriptors kept for everything but the upstream attempts' sockets.
constexpr size_t descriptorReserve = 512;

size_t cores() { return std::max<unsigned>(std::thread::hardware_concurrency(), 1); }

// A lane of the upstream forwarder for every three cores, up to the bound: at full load each
// takes a core, and the receiver, the upstreams and the clients need theirs.
size_t lanesWanted() { return std::clamp<size_t>(cores() / 3, 1, DNSForwarder::maxLanes); }

// UDP front ends of 127.0.0.1: one for every eight cores, up to the bound. A receiving thread
// answers from memory and hands forwarded queries on, so one keeps up with the lanes; measured
// with a load generator on this machine, more of them cost more in wake-ups than they gave.
size_t receiversWanted() { return std::clamp<size_t>(cores() / 8, 1, DNSForwarder::maxReceivers); }

// Opens a socket of `type` bound to `address`; a listening socket never blocks its event
// loop. An IPv6 socket takes IPv6 only. A listening address of the forwarder's own is
// reused at once after a restart, and its UDP port may be shared by the forwarder's own
// front ends; a socket for lookups sent back to their senders' own addresses takes only
// those and shares its port with nobody, so that no other program can bind the port on
// one of the addresses and take them. On failure returns an invalid descriptor and leaves
// errno set.
enum class Taking { listeningAddress, sharedListeningAddress, selfAddressed };

template <typename Address>
UniqueFd boundSocket(int type, const Address& address, Taking taking = Taking::listeningAddress) {
    constexpr int family = std::is_same_v<Address, sockaddr_in6> ? AF_INET6 : AF_INET;
    UniqueFd fd = openSocket(family, type, type == SOCK_STREAM);
    if (!fd.valid()) return fd;
    const int on = 1;
    const bool set = taking == Taking::selfAddressed
                         ? acceptOnlyFromOwnAddress(fd.get())
                         : ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                               (taking != Taking::sharedListeningAddress || sharePort(fd.get()));
    if (!set ||
        (family == AF_INET6 && ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) < 0) ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        const int error = errno;
        fd.reset();
        errno = error;
    }
    return fd;
}

// The UDP and TCP sockets on [::1]:`port`, or none: a machine without IPv6 on its
// loopback, or with the port taken there, is served over IPv4 alone.
std::pair<UniqueFd, UniqueFd> loopbackIPv6Sockets(uint16_t port) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    UniqueFd udp = boundSocket(SOCK_DGRAM, address);
    UniqueFd tcp = udp.valid() ? boundSocket(SOCK_STREAM, address) : UniqueFd();
    if (!tcp.valid() || ::listen(tcp.get(), listenBacklog) < 0) return {};
    return {std::move(udp), std::move(tcp)};
}

// The UDP and TCP sockets on one port of every IPv6 address, the port the system picks, for
// the lookups the capture sends back to their senders' own addresses; none where the system
// refuses them (no IPv6). The TCP port is picked first; a UDP port of the same number taken by
// another socket makes another pick.
struct SelfAddressedSockets {
    UniqueFd udp;
    UniqueFd tcp;
    uint16_t port = 0;
};

SelfAddressedSockets selfAddressedSockets() {
    constexpr int attempts = 8;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        SelfAddressedSockets sockets;
        sockets.tcp = boundSocket(SOCK_STREAM, address, Taking::selfAddressed);
        socklen_t length = sizeof address;
        if (!sockets.tcp.valid() || ::listen(sockets.tcp.get(), listenBacklog) < 0 ||
            ::getsockname(sockets.tcp.get(), reinterpret_cast<sockaddr*>(&address), &length) < 0) {
            return {};
        }
        sockets.udp = boundSocket(SOCK_DGRAM, address, Taking::selfAddressed);
        if (sockets.udp.valid()) {
            sockets.port = ntohs(address.sin6_port);
            return sockets;
        }
        if (errno != EADDRINUSE) return {};
    }
    return {};
}

}  // namespace

DNSForwarder::DNSForwarder(Clock& clock, uint16_t port, std::string listenAddress, size_t inFlightBound)
    : _listenAddress(std::move(listenAddress)),
      _listenPort(port),
      _inFlightWanted(std::max<size_t>(inFlightBound, 1)),
      _responder(clock),
      _learner(clock),
      _quota(_inFlightWanted, secureRandomBelow(UINT64_MAX)),
      _upstream(lanesWanted()) {
    for (size_t i = 0; i < receiversWanted(); ++i)
        _udp.push_back(std::make_unique<UDPFrontEnd>(_responder, _upstream, _quota));
    _upstream.setAnswerWatch([this](std::span<const uint8_t> reply, const UpstreamSet& upstreams) {
        _learner.observe(reply, upstreams);
    });
    // An alias to a blocked name leads nowhere: such a reply is answered as blocked.
    _upstream.setReplyScreen(
        [this](std::span<const uint8_t> query, std::span<const uint8_t> reply,
               std::vector<uint8_t>& instead) { return _responder.screenForwarded(query, reply, instead); });
}

DNSForwarder::~DNSForwarder() { stop(); }

bool DNSForwarder::start() {
    if (isListening()) return true;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(_listenPort);
    if (inet_pton(AF_INET, _listenAddress.c_str(), &address.sin_addr) != 1) {
        _lastError = Status::fromErrno(EINVAL);
        return false;
    }

    std::vector<UniqueFd> udp;
    udp.push_back(boundSocket(SOCK_DGRAM, address, Taking::sharedListeningAddress));
    if (!udp.front().valid()) {
        _lastError = Status::fromErrno();
        return false;
    }
    // The others share the port; where the system refuses one, fewer serve it.
    while (udp.size() < _udp.size()) {
        UniqueFd shared = boundSocket(SOCK_DGRAM, address, Taking::sharedListeningAddress);
        if (!shared.valid()) break;
        udp.push_back(std::move(shared));
    }
    UniqueFd tcp = boundSocket(SOCK_STREAM, address);
    if (!tcp.valid() || ::listen(tcp.get(), listenBacklog) < 0) {
        _lastError = Status::fromErrno();
        return false;
    }
    // Each forwarded query holds a socket: the bound in all is what the descriptors allow.
    const size_t descriptors = raiseDescriptorLimit(_inFlightWanted + descriptorReserve);
    _quota.setTotal(descriptors > 2 * descriptorReserve
                        ? std::min(_inFlightWanted, descriptors - descriptorReserve)
                        : std::max<size_t>(descriptors / 2, 1));
    if (!_upstream.start()) {
        _lastError = Status::fromErrno();
        return false;
    }

    if (!_tcp.start(std::move(tcp))) {
        _lastError = Status::fromErrno();
        _upstream.stop();
        return false;
    }

    auto [udp6, tcp6] = loopbackIPv6Sockets(_listenPort);
    _listensOnIPv6 = udp6.valid() && _tcp6.start(std::move(tcp6));
    SelfAddressedSockets selfAddressed = _listensOnIPv6 ? selfAddressedSockets() : SelfAddressedSockets();
    _selfAddressedPort = selfAddressed.udp.valid() && _tcpSelfAddressed.start(std::move(selfAddressed.tcp))
                             ? selfAddressed.port
                             : 0;

    _isListening.store(true, std::memory_order_release);
    _lastError = Status::success();
    _udpReceiving = udp.size();
    for (size_t i = 0; i < udp.size(); ++i) _udp[i]->start(std::move(udp[i]));
    if (_listensOnIPv6) _udp6.start(std::move(udp6));
    if (_selfAddressedPort != 0) _udpSelfAddressed.start(std::move(selfAddressed.udp));
    return true;
}

void DNSForwarder::stop() {
    if (!isListening()) return;
    for (size_t i = 0; i < _udpReceiving; ++i) _udp[i]->stopReceiving();
    _tcp.stop();
    _udp6.stopReceiving();
    _tcp6.stop();
    _udpSelfAddressed.stopReceiving();
    _tcpSelfAddressed.stop();
    _upstream.stop();
    // Replies to forwarded UDP queries go out through the UDP socket: it stays
    // open until the upstream forwarder has stopped.
    for (size_t i = 0; i < _udpReceiving; ++i) _udp[i]->close();
    _udpReceiving = 0;
    _udp6.close();
    _udpSelfAddressed.close();
    _listensOnIPv6 = false;
    _selfAddressedPort = 0;
    _isListening.store(false, std::memory_order_release);
}

void DNSForwarder::setBlockedNames(std::shared_ptr<const DomainIndex> names) {
    _responder.setBlockedNames(std::move(names));
}

void DNSForwarder::setBypassNames(std::shared_ptr<const DomainIndex> names) {
    _responder.setBypassNames(std::move(names));
}

void DNSForwarder::setAllowedNames(std::shared_ptr<const DomainIndex> names) {
    _responder.setAllowedNames(std::move(names));
}

void DNSForwarder::setUpstreams(std::vector<Upstream> upstreams) { _responder.setUpstreams(upstreams); }

std::vector<DNSForwarder::BlockedQuery> DNSForwarder::drainBlocked() { return _responder.drainBlocked(); }

void DNSForwarder::setWatchedNames(std::shared_ptr<const DomainIndex> names) {
    _learner.setWatched(std::move(names));
}

void DNSForwarder::setWatchingEveryName(bool every) { _learner.setWatchingEveryName(every); }

std::vector<LearnedAddress> DNSForwarder::drainLearned() { return _learner.drain(); }

std::vector<uint8_t> DNSForwarder::respond(std::span<const uint8_t> query, bool overTCP) {
    const LocalResponder::Snapshot current = _responder.snapshot();
    DNSQuestion question;
    std::vector<uint8_t> reply;
    LocalResponder::Outcome outcome = LocalResponder::answer(query, current, question, reply);
    if (outcome.answered) {
        _responder.note(outcome);
        return reply;
    }
    return _upstream.exchange(query, current.upstreams, overTCP);
}

}  // namespace vantry
