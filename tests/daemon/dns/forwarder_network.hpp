#pragma once

// What the forwarder's tests share: DNS messages, UDP and TCP clients, a stub upstream
// server and a fixture that gives each test a network namespace of its own.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.hpp"
#include "daemon/dns/dns_forwarder.hpp"
#include "support/dns_wire.hpp"
#include "support/fake_platform.hpp"

namespace vantry::forwarder_test {

using Bytes = std::vector<uint8_t>;
using Upstream = DNSForwarder::Upstream;
using testing::answerCount;
using testing::FakeClock;
using testing::rcodeOf;

// ---- DNS messages -------------------------------------------------------------

inline Bytes query(const std::string& name, uint16_t type = 1, uint16_t id = 0x4242) {
    return testing::dnsQuery(name, type, id);
}

inline uint16_t idOf(const Bytes& message) { return uint16_t((message[0] << 8) | message[1]); }
inline bool truncated(const Bytes& message) { return (message[2] & 0x02) != 0; }
// The data of the last record (the one answer in every reply used here).
inline Bytes lastRData(const Bytes& message, size_t length) {
    return Bytes(message.end() - long(length), message.end());
}

// What the stub upstream answers: the question with one A record of 192.0.2.99.
inline Bytes upstreamAnswer(const Bytes& q) {
    Bytes reply(q.begin(), q.begin() + 12);
    reply[2] = 0x81;
    reply[3] = 0x80;
    reply[6] = 0;
    reply[7] = 1;
    reply[10] = reply[11] = 0;
    size_t end = 12;
    while (end < q.size() && q[end] != 0) end += 1 + q[end];
    end += 5;
    reply.insert(reply.end(), q.begin() + 12, q.begin() + long(end));
    reply.insert(reply.end(),
                 {0xC0, 0x0C, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x04, 192, 0, 2, 99});
    return reply;
}

inline const Bytes upstreamAddress = {192, 0, 2, 99};
inline const Bytes blockedV4 = {0x00, 0x05, 0x00, 0x04, 0, 0, 0, 0};  // TTL 5 (low half), RDLENGTH 4, 0.0.0.0

// ---- sockets ------------------------------------------------------------------

inline void setReceiveTimeout(int fd, int seconds) {
    timeval timeout{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

inline sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

inline sockaddr_in6 loopbackIPv6(uint16_t port) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    return address;
}

enum class Over { ipv4, ipv6 };

// The loopback address of that family.
struct LoopbackAddress {
    LoopbackAddress(uint16_t port, Over over) : family(over == Over::ipv6 ? AF_INET6 : AF_INET) {
        if (over == Over::ipv6) {
            const sockaddr_in6 v6 = loopbackIPv6(port);
            std::memcpy(&storage, &v6, sizeof v6);
            length = sizeof v6;
        } else {
            const sockaddr_in v4 = loopback(port);
            std::memcpy(&storage, &v4, sizeof v4);
            length = sizeof v4;
        }
    }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    int family;
    sockaddr_storage storage{};
    socklen_t length;
};

// A UDP client of the forwarder.
class UDPClient {
  public:
    explicit UDPClient(uint16_t port, int timeoutSeconds = 5, Over over = Over::ipv4)
        : _to(port, over), _fd(socket(_to.family, SOCK_DGRAM, 0)) {
        setReceiveTimeout(_fd.get(), timeoutSeconds);
    }
    void send(const Bytes& message) {
        sendto(_fd.get(), message.data(), message.size(), 0, _to.get(), _to.length);
    }
    std::optional<Bytes> receive() {
        Bytes buffer(65535);
        const ssize_t count = recv(_fd.get(), buffer.data(), buffer.size(), 0);
        if (count < 0) return std::nullopt;
        buffer.resize(size_t(count));
        return buffer;
    }
    std::optional<Bytes> exchange(const Bytes& message) {
        send(message);
        return receive();
    }

  private:
    LoopbackAddress _to;
    UniqueFd _fd;
};

// A TCP client of the forwarder.
class TCPClient {
  public:
    explicit TCPClient(uint16_t port, int timeoutSeconds = 5, Over over = Over::ipv4) {
        const LoopbackAddress to(port, over);
        _fd = UniqueFd(socket(to.family, SOCK_STREAM, 0));
        connected = connect(_fd.get(), to.get(), to.length) == 0;
        setReceiveTimeout(_fd.get(), timeoutSeconds);
    }
    void sendRaw(const Bytes& bytes) { ::send(_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void sendFramed(const Bytes& message) {
        Bytes framed = {uint8_t(message.size() >> 8), uint8_t(message.size() & 0xFF)};
        framed.insert(framed.end(), message.begin(), message.end());
        sendRaw(framed);
    }
    // One framed reply; absent when the connection ended (or timed out: see `timedOut`).
    std::optional<Bytes> receiveFramed() {
        Bytes prefix(2);
        if (!readExact(prefix)) return std::nullopt;
        Bytes message(size_t((prefix[0] << 8) | prefix[1]));
        if (!readExact(message)) return std::nullopt;
        return message;
    }
    std::optional<Bytes> exchange(const Bytes& message) {
        sendFramed(message);
        return receiveFramed();
    }

    bool connected = false;
    bool timedOut = false;  // the last read gave up waiting rather than seeing the end of the stream

  private:
    bool readExact(Bytes& buffer) {
        size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t count = recv(_fd.get(), buffer.data() + done, buffer.size() - done, 0);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) timedOut = errno == EAGAIN || errno == EWOULDBLOCK;
            if (count <= 0) return false;
            done += size_t(count);
        }
        return true;
    }
    UniqueFd _fd;
};

// ---- network namespaces -----------------------------------------------------------

inline bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `body` on a thread that has entered the network namespace `nsFd`.
inline void inNamespace(int nsFd, const std::function<void()>& body) {
    std::thread([&] {
        if (setns(nsFd, CLONE_NEWNET) == 0) body();
    }).join();
}

// A stub upstream DNS server on port 53 (UDP and TCP) of one address.
class StubUpstream {
  public:
    // Returns the reply to a query, or nothing to stay silent.
    using Responder = std::function<std::optional<Bytes>(const Bytes& query, bool overTCP)>;

    static std::optional<Bytes> answer(const Bytes& q, bool) { return upstreamAnswer(q); }

    // `address` is an IPv4 or IPv6 text; the sockets are made in the namespace
    // `nsFd` when given, else in the calling thread's.
    StubUpstream(const std::string& address, Responder responder = answer, int nsFd = -1)
        : _responder(std::move(responder)) {
        const auto open = [&] {
            sockaddr_storage storage{};
            socklen_t length = 0;
            int family = AF_INET;
            auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
            if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
                v4->sin_family = AF_INET;
                v4->sin_port = htons(53);
                length = sizeof *v4;
            } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
                family = AF_INET6;
                v6->sin6_family = AF_INET6;
                v6->sin6_port = htons(53);
                length = sizeof *v6;
            }
            const int on = 1;
            _udp.reset(socket(family, SOCK_DGRAM, 0));
            _tcp.reset(socket(family, SOCK_STREAM, 0));
            for (int fd : {_udp.get(), _tcp.get()}) {
                setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
                if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            }
            ready = bind(_udp.get(), reinterpret_cast<sockaddr*>(&storage), length) == 0 &&
                    bind(_tcp.get(), reinterpret_cast<sockaddr*>(&storage), length) == 0 &&
                    listen(_tcp.get(), 16) == 0;
        };
        if (nsFd >= 0) {
            inNamespace(nsFd, open);
        } else {
            open();
        }
        int pipeEnds[2];
        if (pipe(pipeEnds) == 0) {
            _wakeRead.reset(pipeEnds[0]);
            _wakeWrite.reset(pipeEnds[1]);
        }
        if (ready) _thread = std::thread([this] { serve(); });
    }

    ~StubUpstream() {
        if (_thread.joinable()) {
            const char byte = 0;
            (void)!write(_wakeWrite.get(), &byte, 1);
            _thread.join();
        }
    }

    bool ready = false;
    std::atomic<int> udpQueries{0};
    std::atomic<int> tcpQueries{0};

  private:
    void serve() {
        while (true) {
            pollfd fds[3] = {{_udp.get(), POLLIN, 0}, {_tcp.get(), POLLIN, 0}, {_wakeRead.get(), POLLIN, 0}};
            if (poll(fds, 3, -1) < 0) continue;
            if (fds[2].revents) return;
            if (fds[0].revents & POLLIN) {
                Bytes buffer(4096);
                sockaddr_storage from{};
                socklen_t fromLength = sizeof from;
                const ssize_t count = recvfrom(_udp.get(), buffer.data(), buffer.size(), 0,
                                               reinterpret_cast<sockaddr*>(&from), &fromLength);
                if (count > 0) {
                    buffer.resize(size_t(count));
                    ++udpQueries;
                    if (auto reply = _responder(buffer, false)) {
                        sendto(_udp.get(), reply->data(), reply->size(), 0,
                               reinterpret_cast<sockaddr*>(&from), fromLength);
                    }
                }
            }
            if (fds[1].revents & POLLIN) {
                UniqueFd connection(accept(_tcp.get(), nullptr, nullptr));
                if (!connection.valid()) continue;
                setReceiveTimeout(connection.get(), 2);
                Bytes prefix(2);
                if (recv(connection.get(), prefix.data(), 2, MSG_WAITALL) != 2) continue;
                Bytes message(size_t((prefix[0] << 8) | prefix[1]));
                if (recv(connection.get(), message.data(), message.size(), MSG_WAITALL) !=
                    ssize_t(message.size()))
                    continue;
                ++tcpQueries;
                if (auto reply = _responder(message, true)) {
                    Bytes framed = {uint8_t(reply->size() >> 8), uint8_t(reply->size() & 0xFF)};
                    framed.insert(framed.end(), reply->begin(), reply->end());
                    send(connection.get(), framed.data(), framed.size(), MSG_NOSIGNAL);
                }
            }
        }
    }

    Responder _responder;
    UniqueFd _udp;
    UniqueFd _tcp;
    UniqueFd _wakeRead;
    UniqueFd _wakeWrite;
    std::thread _thread;
};

// Each test runs on a fresh network namespace of its own: only `lo`, up, with
// 127.0.0.1 and the documentation addresses 192.0.2.53 to .55 (non-loopback
// addresses, so the forwarder does not skip them as itself). The test thread
// returns to its own namespace afterwards.
class ForwarderNetworkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: runs stub upstreams in a private network namespace";
        _original.reset(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
        if (!_original.valid() || unshare(CLONE_NEWNET) != 0) {
            const std::string reason = std::strerror(errno);
            _original.reset();
            GTEST_SKIP() << "network namespaces unavailable (unshare(CLONE_NEWNET): " << reason << ")";
        }
        if (!run("ip link set lo up") || !run("ip addr add 192.0.2.53/32 dev lo") ||
            !run("ip addr add 192.0.2.54/32 dev lo") || !run("ip addr add 192.0.2.55/32 dev lo")) {
            GTEST_SKIP() << "cannot configure the namespace's loopback with `ip`";
        }
    }

    void TearDown() override {
        if (_original.valid()) setns(_original.get(), CLONE_NEWNET);
    }

    // A second namespace joined to this one by a veth pair: v0 here (10.53.0.1,
    // fe80::1), v1 there (10.53.0.2, fe80::53, and 198.51.100.53). Nothing routes
    // to 198.51.100.53 from here, so only a socket bound to v0 reaches it; fe80::53
    // needs the scope of v0. Returns the far namespace, or an invalid descriptor.
    UniqueFd farNamespace() {
        UniqueFd far;
        std::thread([&] {
            if (unshare(CLONE_NEWNET) == 0) far.reset(open("/proc/thread-self/ns/net", O_RDONLY));
        }).join();
        if (!far.valid()) return far;
        const std::string farPath = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(far.get());
        const bool ok =
            run("ip link add v0 type veth peer name v1 netns " + farPath) &&
            run("ip addr add 10.53.0.1/24 dev v0") && run("ip -6 addr add fe80::1/64 dev v0 nodad") &&
            run("ip link set v0 up") &&
            run("nsenter --net=" + farPath +
                " sh -c 'ip link set lo up && ip link set v1 up && ip addr add 10.53.0.2/24 dev v1 && "
                "ip addr add 198.51.100.53/32 dev v1 && ip -6 addr add fe80::53/64 dev v1 nodad'");
        if (!ok) far.reset();
        return far;
    }

    FakeClock clock;

  private:
    UniqueFd _original;
};

inline std::shared_ptr<const DomainIndex> blockedSet() {
    return std::make_shared<const DomainIndex>(NameList{"example.com", "ads.other.org"});
}

}  // namespace vantry::forwarder_test
