#include "daemon/dns/dns_forwarder.hpp"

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
#include "support/dns_wire.hpp"
#include "support/fake_platform.hpp"

namespace vantry {
namespace {

using Bytes = std::vector<uint8_t>;
using Upstream = DNSForwarder::Upstream;
using testing::answerCount;
using testing::FakeClock;
using testing::rcodeOf;

// ---- DNS messages -------------------------------------------------------------

Bytes query(const std::string& name, uint16_t type = 1, uint16_t id = 0x4242) {
    return testing::dnsQuery(name, type, id);
}

uint16_t idOf(const Bytes& message) { return uint16_t((message[0] << 8) | message[1]); }
bool truncated(const Bytes& message) { return (message[2] & 0x02) != 0; }
// The data of the last record (the one answer in every reply used here).
Bytes lastRData(const Bytes& message, size_t length) {
    return Bytes(message.end() - long(length), message.end());
}

// What the stub upstream answers: the question with one A record of 192.0.2.99.
Bytes upstreamAnswer(const Bytes& q) {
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

const Bytes upstreamAddress = {192, 0, 2, 99};
const Bytes blockedV4 = {0x00, 0x05, 0x00, 0x04, 0, 0, 0, 0};  // TTL 5 (low half), RDLENGTH 4, 0.0.0.0

// ---- sockets ------------------------------------------------------------------

void setReceiveTimeout(int fd, int seconds) {
    timeval timeout{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A UDP client of the forwarder.
class UDPClient {
  public:
    explicit UDPClient(uint16_t port, int timeoutSeconds = 5)
        : _fd(socket(AF_INET, SOCK_DGRAM, 0)), _to(loopback(port)) {
        setReceiveTimeout(_fd.get(), timeoutSeconds);
    }
    void send(const Bytes& message) {
        sendto(_fd.get(), message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&_to),
               sizeof _to);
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
    UniqueFd _fd;
    sockaddr_in _to;
};

// A TCP client of the forwarder.
class TCPClient {
  public:
    explicit TCPClient(uint16_t port, int timeoutSeconds = 5) : _fd(socket(AF_INET, SOCK_STREAM, 0)) {
        const sockaddr_in to = loopback(port);
        connected = connect(_fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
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

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Runs `body` on a thread that has entered the network namespace `nsFd`.
void inNamespace(int nsFd, const std::function<void()>& body) {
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

std::shared_ptr<const DomainIndex> blockedSet() {
    return std::make_shared<const DomainIndex>(std::vector<std::string>{"example.com", "ads.other.org"});
}

// ---- answering ---------------------------------------------------------------------------

TEST(DNSForwarderTest, RespondsWithoutNetwork) {
    struct Case {
        std::string label;
        Bytes query;
        std::vector<Upstream> upstreams;
        int rcode;
        size_t replyLength;
    };
    const Bytes fiveBytes = {0xAB, 0xCD, 0x01, 0x00, 0x01};
    const Bytes blocked = query("www.example.com");
    const Bytes unblocked = query("example.net");
    const std::vector<Case> cases = {
        {"malformed", fiveBytes, {}, 1, 12},
        {"blocked A", blocked, {}, 0, blocked.size() + 16},
        {"no upstreams", unblocked, {}, 2, unblocked.size()},
        {"unparsable upstream only", unblocked, {{"dns.example", std::nullopt}}, 2, unblocked.size()},
    };
    FakeClock clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DNSForwarder forwarder(clock, 5399);
        forwarder.setBlockedNames(blockedSet());
        forwarder.setUpstreams(c.upstreams);
        const Bytes reply = forwarder.respond(c.query, false);
        EXPECT_EQ(rcodeOf(reply), c.rcode);
        EXPECT_EQ(reply.size(), c.replyLength);
        EXPECT_EQ(idOf(reply), idOf(c.query.size() >= 2 ? c.query : Bytes{0, 0}));
    }
}

TEST(DNSForwarderTest, PendingBlockedQueriesAreBoundedAndStampedByTheClock) {
    FakeClock clock;
    const Moment start = clock.now();
    DNSForwarder forwarder(clock, 5399);
    forwarder.setBlockedNames(blockedSet());
    for (size_t i = 0; i < DNSForwarder::maxPendingBlocked + 10; ++i) {
        const Bytes reply = forwarder.respond(query(i % 2 ? "a.example.com" : "x.ads.other.org"), false);
        ASSERT_EQ(answerCount(reply), 1);  // still answered when no longer recorded
        clock.advance(1);
    }
    const auto drained = forwarder.drainBlocked();
    ASSERT_EQ(drained.size(), DNSForwarder::maxPendingBlocked);
    EXPECT_EQ(drained[0].domain, "ads.other.org");
    EXPECT_EQ(drained[1].domain, "example.com");
    for (size_t i = 0; i < drained.size(); ++i) {
        ASSERT_EQ(drained[i].at, start + std::chrono::seconds(i)) << i;
    }
    EXPECT_TRUE(forwarder.drainBlocked().empty());

    forwarder.respond(query("example.com"), false);
    EXPECT_EQ(forwarder.drainBlocked(),
              (std::vector<DNSForwarder::BlockedQuery>{{"example.com", clock.now()}}));
}

TEST_F(ForwarderNetworkTest, BlockedNamesAnsweredLocallyOthersForwarded) {
    StubUpstream upstream("192.0.2.53");
    ASSERT_TRUE(upstream.ready);
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start()) << forwarder.lastError().value_or("");
    forwarder.setBlockedNames(blockedSet());
    forwarder.setUpstreams({{"192.0.2.53", std::nullopt}});

    UDPClient udp(53);
    TCPClient tcp(53);
    ASSERT_TRUE(tcp.connected);

    const Bytes subdomain = query("Tracker.ADS.other.org", 1, 0x0101);
    const auto udpReply = udp.exchange(subdomain);
    ASSERT_TRUE(udpReply);
    EXPECT_EQ(idOf(*udpReply), 0x0101);
    EXPECT_EQ(rcodeOf(*udpReply), 0);
    EXPECT_EQ(answerCount(*udpReply), 1);
    EXPECT_EQ(lastRData(*udpReply, 8), blockedV4);

    const auto tcpReply = tcp.exchange(query("example.com", 28, 0x0202));
    ASSERT_TRUE(tcpReply);
    EXPECT_EQ(idOf(*tcpReply), 0x0202);
    EXPECT_EQ(lastRData(*tcpReply, 18), (Bytes{0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // The canaries get "no such domain" over either transport, are never
    // forwarded and are no blocked queries.
    const auto canaryUDP = udp.exchange(query("use-application-dns.net", 1, 0x0251));
    const auto canaryTCP = tcp.exchange(query("mask.icloud.com", 65, 0x0252));
    ASSERT_TRUE(canaryUDP && canaryTCP);
    EXPECT_EQ(idOf(*canaryUDP), 0x0251);
    EXPECT_EQ(idOf(*canaryTCP), 0x0252);
    EXPECT_EQ(rcodeOf(*canaryUDP), 3);
    EXPECT_EQ(rcodeOf(*canaryTCP), 3);

    const auto drained = forwarder.drainBlocked();
    ASSERT_EQ(drained.size(), 2u);
    EXPECT_EQ(drained[0].domain, "ads.other.org");  // the blocked domain, not the queried name
    EXPECT_EQ(drained[1].domain, "example.com");
    EXPECT_EQ(upstream.udpQueries, 0);

    // A look-alike and an unblocked name go upstream, over either transport.
    for (const auto& name : {"notexample.com", "other.org"}) {
        SCOPED_TRACE(name);
        const auto forwarded = udp.exchange(query(name, 1, 0x0303));
        ASSERT_TRUE(forwarded);
        EXPECT_EQ(idOf(*forwarded), 0x0303);
        EXPECT_EQ(lastRData(*forwarded, 4), upstreamAddress);
    }
    const auto overTCP = tcp.exchange(query("free.example", 1, 0x0404));
    ASSERT_TRUE(overTCP);
    EXPECT_EQ(lastRData(*overTCP, 4), upstreamAddress);
    EXPECT_EQ(upstream.udpQueries, 3);
    EXPECT_TRUE(forwarder.drainBlocked().empty());
}

TEST_F(ForwarderNetworkTest, ServerFailureWhenNoUpstreamButItselfIsLeft) {
    // Stubs on the loopback addresses would answer if the forwarder ever asked them.
    StubUpstream loopbackV4("127.0.0.1");
    StubUpstream loopbackV6("::1");
    ASSERT_TRUE(loopbackV4.ready);
    ASSERT_TRUE(loopbackV6.ready);
    DNSForwarder forwarder(clock, 5300);
    ASSERT_TRUE(forwarder.start());
    UDPClient client(5300);

    struct Case {
        std::string label;
        std::vector<Upstream> upstreams;
    };
    const std::vector<Case> cases = {
        {"none", {}},
        {"127.0.0.1", {{"127.0.0.1", std::nullopt}}},
        {"127.x and ::1", {{"127.0.0.53", std::nullopt}, {"::1", std::nullopt}}},
        {"mapped loopback, upper case",
         {{"::FFFF:127.0.0.1", std::nullopt}, {"::ffff:127.1.2.3", std::nullopt}}},
        {"not an address", {{"dns.example", std::nullopt}, {"", std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        forwarder.setUpstreams(c.upstreams);
        const auto reply = client.exchange(query("example.net"));
        ASSERT_TRUE(reply);
        EXPECT_EQ(rcodeOf(*reply), 2);
        EXPECT_EQ(answerCount(*reply), 0);
    }
    EXPECT_EQ(loopbackV4.udpQueries, 0);
    EXPECT_EQ(loopbackV6.udpQueries, 0);

    // An address after the unusable ones is still asked.
    StubUpstream upstream("192.0.2.53");
    forwarder.setUpstreams(
        {{"dns.example", std::nullopt}, {"127.0.0.1", std::nullopt}, {"192.0.2.53", std::nullopt}});
    const auto reply = client.exchange(query("example.net"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(lastRData(*reply, 4), upstreamAddress);
}

TEST_F(ForwarderNetworkTest, OnlyTheUpstreamsReplyWithTheQueryIDEndsTheAttempt) {
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start());
    forwarder.setUpstreams({{"192.0.2.53", std::nullopt}});
    // The test thread is the upstream; another address and another port of the
    // upstream's own address stand for a sender off the path.
    const auto boundUDP = [](const char* address, uint16_t port) {
        UniqueFd fd(socket(AF_INET, SOCK_DGRAM, 0));
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        inet_pton(AF_INET, address, &at.sin_addr);
        const bool bound = bind(fd.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
        setReceiveTimeout(fd.get(), 5);
        return bound ? std::move(fd) : UniqueFd();
    };
    UniqueFd upstream = boundUDP("192.0.2.53", 53);
    UniqueFd otherAddress = boundUDP("192.0.2.54", 53);
    UniqueFd otherPort = boundUDP("192.0.2.53", 5353);
    ASSERT_TRUE(upstream.valid() && otherAddress.valid() && otherPort.valid());

    const auto forged = [](const Bytes& q) {
        Bytes reply = upstreamAnswer(q);
        std::copy_n(Bytes{6, 6, 6, 6}.begin(), 4, reply.end() - 4);
        return reply;
    };
    struct Case {
        std::string label;
        int from;
        std::function<Bytes(const Bytes&)> first;
    };
    const std::vector<Case> cases = {
        {"wrong ID", upstream.get(),
         [](const Bytes& q) {
             Bytes reply = upstreamAnswer(q);
             reply[1] ^= 0x01;
             return reply;
         }},
        {"shorter than a header", upstream.get(),
         [](const Bytes& q) { return Bytes(q.begin(), q.begin() + 11); }},
        {"empty", upstream.get(), [](const Bytes&) { return Bytes{}; }},
        {"forged from another address", otherAddress.get(), forged},
        {"forged from another port", otherPort.get(), forged},
    };
    UDPClient client(53);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        client.send(query("example.net", 1, 0x7777));
        Bytes q(512);
        sockaddr_storage forwarderSocket{};
        socklen_t length = sizeof forwarderSocket;
        const ssize_t count = recvfrom(upstream.get(), q.data(), q.size(), 0,
                                       reinterpret_cast<sockaddr*>(&forwarderSocket), &length);
        ASSERT_GT(count, 0);
        q.resize(size_t(count));
        const Bytes first = c.first(q);
        const Bytes genuine = upstreamAnswer(q);
        sendto(c.from, first.data(), first.size(), 0, reinterpret_cast<sockaddr*>(&forwarderSocket), length);
        sendto(upstream.get(), genuine.data(), genuine.size(), 0,
               reinterpret_cast<sockaddr*>(&forwarderSocket), length);
        const auto reply = client.receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(idOf(*reply), 0x7777);
        EXPECT_EQ(rcodeOf(*reply), 0);
        EXPECT_EQ(lastRData(*reply, 4), upstreamAddress);
    }
}

// An attempt that sees nothing acceptable within the upstream timeout gives way
// to the next upstream.
TEST_F(ForwarderNetworkTest, UnacceptableRepliesLeaveTheAttemptToItsTimeout) {
    struct Case {
        std::string label;
        StubUpstream::Responder first;
    };
    const std::vector<Case> cases = {
        {"wrong ID",
         [](const Bytes& q, bool) {
             Bytes reply = upstreamAnswer(q);
             reply[1] ^= 0x01;
             return std::optional(reply);
         }},
        {"shorter than a header",
         [](const Bytes& q, bool) { return std::optional(Bytes(q.begin(), q.begin() + 11)); }},
        {"empty", [](const Bytes&, bool) { return std::optional(Bytes{}); }},
        {"silent until the 3-second timeout", [](const Bytes&, bool) { return std::optional<Bytes>(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StubUpstream first("192.0.2.53", c.first);
        StubUpstream second("192.0.2.54");
        ASSERT_TRUE(first.ready && second.ready);
        DNSForwarder forwarder(clock, 53);
        ASSERT_TRUE(forwarder.start());
        forwarder.setUpstreams({{"192.0.2.53", std::nullopt}, {"192.0.2.54", std::nullopt}});
        const auto reply = UDPClient(53).exchange(query("example.net", 1, 0x7777));
        ASSERT_TRUE(reply);
        EXPECT_EQ(idOf(*reply), 0x7777);
        EXPECT_EQ(lastRData(*reply, 4), upstreamAddress);
        EXPECT_EQ(first.udpQueries, 1);
        EXPECT_EQ(second.udpQueries, 1);
    }
}

TEST_F(ForwarderNetworkTest, TruncatedReplyIsRetriedOverTCPForTCPClientsOnly) {
    const auto truncatedReply = [](const Bytes& q) {
        Bytes reply = upstreamAnswer(q);
        reply.resize(q.size());  // the question only
        reply[2] |= 0x02;
        reply[7] = 0;
        return reply;
    };
    std::atomic<bool> tcpAnswers{true};
    StubUpstream upstream("192.0.2.53", [&](const Bytes& q, bool overTCP) -> std::optional<Bytes> {
        if (!overTCP) return truncatedReply(q);
        if (tcpAnswers) return upstreamAnswer(q);
        return std::nullopt;
    });
    ASSERT_TRUE(upstream.ready);
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start());
    forwarder.setUpstreams({{"192.0.2.53", std::nullopt}});

    TCPClient tcp(53);
    const auto full = tcp.exchange(query("big.example", 1, 0x0A0A));
    ASSERT_TRUE(full);
    EXPECT_FALSE(truncated(*full));
    EXPECT_EQ(lastRData(*full, 4), upstreamAddress);
    EXPECT_EQ(upstream.udpQueries, 1);
    EXPECT_EQ(upstream.tcpQueries, 1);

    // A UDP client gets the truncated reply as it came and retries itself.
    const auto overUDP = UDPClient(53).exchange(query("big.example", 1, 0x0B0B));
    ASSERT_TRUE(overUDP);
    EXPECT_TRUE(truncated(*overUDP));
    EXPECT_EQ(idOf(*overUDP), 0x0B0B);
    EXPECT_EQ(upstream.tcpQueries, 1);

    // When the TCP attempt fails, the TCP client still gets the truncated reply.
    tcpAnswers = false;
    const auto fallback = tcp.exchange(query("big.example", 1, 0x0C0C));
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(truncated(*fallback));
    EXPECT_EQ(rcodeOf(*fallback), 0);
    EXPECT_EQ(upstream.tcpQueries, 2);
}

TEST_F(ForwarderNetworkTest, UpstreamInterfaceAndIPv6Scope) {
    UniqueFd far = farNamespace();
    if (!far.valid()) GTEST_SKIP() << "cannot build a veth pair between two namespaces";
    // Bound to the address it is asked at, as a DNS server is: a reply from any
    // other address of the far side would not be taken.
    StubUpstream farV4("198.51.100.53", StubUpstream::answer, far.get());
    StubUpstream farV6("::", StubUpstream::answer, far.get());
    ASSERT_TRUE(farV4.ready && farV6.ready);
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start());
    UDPClient client(53);

    struct Case {
        std::string label;
        Upstream upstream;
        bool answered;
    };
    const std::vector<Case> cases = {
        {"bound to v0", {"198.51.100.53", "v0"}, true},
        {"unbound: no route", {"198.51.100.53", std::nullopt}, false},
        {"empty interface name", {"198.51.100.53", ""}, false},
        {"unknown interface ignored", {"198.51.100.53", "nosuch0"}, false},
        {"link-local with the scope of v0", {"fe80::53%v0", std::nullopt}, true},
        {"link-local scoped to another interface", {"fe80::53%lo", std::nullopt}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        forwarder.setUpstreams({c.upstream});
        const auto reply = client.exchange(query("far.example"));
        ASSERT_TRUE(reply);
        if (c.answered) {
            EXPECT_EQ(lastRData(*reply, 4), upstreamAddress);
        } else {
            EXPECT_EQ(rcodeOf(*reply), 2);
        }
    }
}

// ---- TCP clients ----------------------------------------------------------------------

// `count` framed queries for blocked names, IDs 0 up, sent in one go.
Bytes pipelined(int count) {
    Bytes bytes;
    for (int i = 0; i < count; ++i) {
        const Bytes q = query("q.example.com", 1, uint16_t(i));
        bytes.insert(bytes.end(), {uint8_t(q.size() >> 8), uint8_t(q.size() & 0xFF)});
        bytes.insert(bytes.end(), q.begin(), q.end());
    }
    return bytes;
}

TEST_F(ForwarderNetworkTest, TCPClientsAreCutOffByTheConnectionRules) {
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start());
    forwarder.setBlockedNames(blockedSet());

    struct Case {
        std::string label;
        Bytes sent;
    };
    const std::vector<Case> cases = {
        {"length 0", {0x00, 0x00}},
        {"length 4097", {0x10, 0x01}},
        {"length 4097 with the bytes",
         [] {
             Bytes bytes = {0x10, 0x01};
             bytes.resize(2 + 4097, 0);
             return bytes;
         }()},
        {"short message then silence", {0x00, 0x20, 0x12, 0x34}},
        {"silence", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The client waits well past the 2-second silence rule but short of the
        // 10-second lifetime, so only the rule under test can end the connection.
        TCPClient client(53, 7);
        ASSERT_TRUE(client.connected);
        if (!c.sent.empty()) client.sendRaw(c.sent);
        EXPECT_EQ(client.receiveFramed(), std::nullopt);
        EXPECT_FALSE(client.timedOut) << "the forwarder kept the connection open";
    }

    // A well-behaved client is served 32 queries on one connection and no more.
    TCPClient client(53);
    client.sendRaw(pipelined(33));
    int replies = 0;
    while (auto reply = client.receiveFramed()) {
        EXPECT_EQ(idOf(*reply), replies);
        ++replies;
    }
    EXPECT_FALSE(client.timedOut);
    EXPECT_EQ(replies, 32);
    EXPECT_EQ(forwarder.drainBlocked().size(), 32u);
}

TEST_F(ForwarderNetworkTest, TCPClientsPastTheirLimitDrainWithoutHoldingASlot) {
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start());
    forwarder.setBlockedNames(blockedSet());

    // As many clients as there are slots are each served 32 queries and keep the
    // connection open with a 33rd query unread: each is drained for up to 2 seconds.
    std::vector<std::unique_ptr<TCPClient>> finished;
    for (size_t i = 0; i < DNSForwarder::tcpSlotCount; ++i) {
        auto client = std::make_unique<TCPClient>(53);
        ASSERT_TRUE(client->connected);
        client->sendRaw(pipelined(33));
        for (int k = 0; k < 32; ++k) ASSERT_TRUE(client->receiveFramed()) << "client " << i << " reply " << k;
        finished.push_back(std::move(client));
    }
    // Meanwhile the next client is served.
    TCPClient next(53);
    const auto reply = next.exchange(query("www.example.com", 1, 0x0B0B));
    ASSERT_TRUE(reply);
    EXPECT_EQ(idOf(*reply), 0x0B0B);
    for (auto& client : finished) EXPECT_EQ(client->receiveFramed(), std::nullopt);
}

// Another user holding every slot, with silent connections or with queries to a dead
// upstream, does not keep a newcomer's blocked-name query from its answer: the
// connection idle longest makes room.
TEST_F(ForwarderNetworkTest, AFullConnectionTableMakesRoomForANewcomer) {
    StubUpstream silent("192.0.2.55", [](const Bytes&, bool) { return std::optional<Bytes>(); });
    ASSERT_TRUE(silent.ready);
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start());
    forwarder.setBlockedNames(blockedSet());
    forwarder.setUpstreams({{"192.0.2.55", std::nullopt}});

    for (const bool asking : {false, true}) {
        SCOPED_TRACE(asking ? "held by queries to a dead upstream" : "held by silent connections");
        std::vector<std::unique_ptr<TCPClient>> holders;
        for (size_t i = 0; i < DNSForwarder::tcpSlotCount; ++i) {
            holders.push_back(std::make_unique<TCPClient>(53));
            ASSERT_TRUE(holders.back()->connected);
            if (asking)
                holders.back()->sendFramed(query("slow" + std::to_string(i) + ".example", 1, uint16_t(i)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (int round = 0; round < 3; ++round) {
            const auto reply =
                TCPClient(53, 2).exchange(query("www.example.com", 1, uint16_t(0x0D00 + round)));
            ASSERT_TRUE(reply) << "round " << round;
            EXPECT_EQ(lastRData(*reply, 8), blockedV4);
            // The holder that lost its slot comes straight back.
            holders.push_back(std::make_unique<TCPClient>(53));
            if (asking) holders.back()->sendFramed(query("again.example", 1, 0x0E00));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

TEST_F(ForwarderNetworkTest, TCPRepliesKeepQueryOrderAcrossAForward) {
    StubUpstream upstream("192.0.2.53");
    ASSERT_TRUE(upstream.ready);
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start());
    forwarder.setBlockedNames(blockedSet());
    forwarder.setUpstreams({{"192.0.2.53", std::nullopt}});

    // Blocked, forwarded, blocked, forwarded: sent in one go, answered in order.
    TCPClient client(53);
    Bytes sent;
    const std::vector<std::string> names = {"a.example.com", "free.example", "b.example.com", "other.org"};
    for (size_t i = 0; i < names.size(); ++i) {
        const Bytes q = query(names[i], 1, uint16_t(0x0C00 + i));
        sent.insert(sent.end(), {uint8_t(q.size() >> 8), uint8_t(q.size() & 0xFF)});
        sent.insert(sent.end(), q.begin(), q.end());
    }
    client.sendRaw(sent);
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const auto reply = client.receiveFramed();
        ASSERT_TRUE(reply);
        EXPECT_EQ(idOf(*reply), 0x0C00 + i);
        EXPECT_EQ(lastRData(*reply, 4), i % 2 ? upstreamAddress : Bytes(4, 0));
    }
    EXPECT_EQ(upstream.udpQueries, 2);
}

// ---- load --------------------------------------------------------------------------------

TEST_F(ForwarderNetworkTest, BlockedAnswerNeverWaitsBehindADeadUpstream) {
    // 192.0.2.55 is a local address with nothing listening: each forward waits out
    // the 3-second upstream timeout.
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start());
    forwarder.setBlockedNames(blockedSet());
    forwarder.setUpstreams({{"192.0.2.55", std::nullopt}});

    UDPClient client(53, 10);
    for (uint16_t id = 1; id <= 8; ++id) client.send(query("slow" + std::to_string(id) + ".example", 1, id));
    client.send(query("www.example.com", 1, 0x0900));
    // Over TCP too: a client waiting for the dead upstream holds up no other.
    TCPClient waiting(53, 10);
    waiting.sendFramed(query("slow.example", 1, 0x0901));
    const auto blockedOverTCP = TCPClient(53, 2).exchange(query("www.example.com", 1, 0x0902));
    ASSERT_TRUE(blockedOverTCP);
    EXPECT_EQ(lastRData(*blockedOverTCP, 8), blockedV4);

    const auto first = client.receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(idOf(*first), 0x0900);
    EXPECT_EQ(lastRData(*first, 8), blockedV4);
    for (int i = 0; i < 8; ++i) {
        const auto failed = client.receive();
        ASSERT_TRUE(failed);
        EXPECT_EQ(rcodeOf(*failed), 2);
    }
    const auto failedOverTCP = waiting.receiveFramed();
    ASSERT_TRUE(failedOverTCP);
    EXPECT_EQ(idOf(*failedOverTCP), 0x0901);
    EXPECT_EQ(rcodeOf(*failedOverTCP), 2);
}

TEST_F(ForwarderNetworkTest, BlockedAnswersNeedNoSlotWhileForwardsHoldThemAll) {
    StubUpstream silent("192.0.2.55", [](const Bytes&, bool) { return std::optional<Bytes>(); });
    ASSERT_TRUE(silent.ready);
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start());
    forwarder.setBlockedNames(blockedSet());
    forwarder.setUpstreams({{"192.0.2.55", std::nullopt}});

    // Forwards at about 100 a second, more than the slots can hold for the
    // upstream timeout each, keep coming while the blocked names are asked.
    std::jthread forwards([](std::stop_token stop) {
        UDPClient client(53);
        for (uint16_t id = 0; !stop.stop_requested(); ++id) {
            client.send(query("slow.example", 1, id));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    for (int waited = 0; silent.udpQueries < int(DNSForwarder::udpSlotCount) && waited < 500; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(silent.udpQueries, int(DNSForwarder::udpSlotCount));  // every slot taken, none freed yet
    std::this_thread::sleep_for(std::chrono::seconds(1));

    UDPClient blocked(53);
    for (uint16_t id = 0x0A00; id < 0x0A04; ++id) {
        SCOPED_TRACE(id);
        const auto reply = blocked.exchange(query("www.example.com", 1, id));
        ASSERT_TRUE(reply);
        EXPECT_EQ(idOf(*reply), id);
        EXPECT_EQ(lastRData(*reply, 8), blockedV4);
    }
}

TEST_F(ForwarderNetworkTest, ShedsLoadBeyondItsSlotsAndRecovers) {
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start());
    forwarder.setBlockedNames(blockedSet());
    forwarder.setUpstreams({{"192.0.2.55", std::nullopt}});

    // 64 queries stuck on the dead upstream hold every UDP slot for 3 seconds; the
    // 6 behind them find no slot within 200 ms each and are dropped unanswered.
    UDPClient client(53, 10);
    constexpr int sent = int(DNSForwarder::udpSlotCount) + 6;
    for (int id = 0; id < sent; ++id) client.send(query("slow.example", 1, uint16_t(id)));
    std::vector<uint16_t> answered;
    while (auto reply = client.receive()) {
        EXPECT_EQ(rcodeOf(*reply), 2);
        answered.push_back(idOf(*reply));
        if (answered.size() == DNSForwarder::udpSlotCount) break;
    }
    ASSERT_EQ(answered.size(), DNSForwarder::udpSlotCount);
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered.back(), DNSForwarder::udpSlotCount - 1);  // the first 64 were the ones served

    // With the slots free again, the next query is answered at once.
    const auto after = UDPClient(53, 2).exchange(query("www.example.com", 1, 0x0999));
    ASSERT_TRUE(after);
    EXPECT_EQ(idOf(*after), 0x0999);

    // TCP: 16 silent clients hold every slot until their 2-second read timeout;
    // the 17th connection is closed without being served.
    std::vector<std::unique_ptr<TCPClient>> holders;
    for (size_t i = 0; i < DNSForwarder::tcpSlotCount; ++i)
        holders.push_back(std::make_unique<TCPClient>(53));
    TCPClient turnedAway(53, 10);
    ASSERT_TRUE(turnedAway.connected);
    turnedAway.sendFramed(query("www.example.com"));
    EXPECT_EQ(turnedAway.receiveFramed(), std::nullopt);
    EXPECT_FALSE(turnedAway.timedOut);
    holders.clear();
}

// The upstream's replies to many clients come back at once, out of order and of
// different lengths; each client gets exactly the reply to its own query.
TEST_F(ForwarderNetworkTest, RepliesComingBackTogetherReachTheirOwnClients) {
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start());
    forwarder.setUpstreams({{"192.0.2.53", std::nullopt}});
    // The test thread is the upstream.
    UniqueFd upstream(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    inet_pton(AF_INET, "192.0.2.53", &at.sin_addr);
    ASSERT_EQ(bind(upstream.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    setReceiveTimeout(upstream.get(), 5);

    constexpr size_t clientCount = 24;
    std::vector<std::unique_ptr<UDPClient>> clients;
    for (size_t i = 0; i < clientCount; ++i) {
        clients.push_back(std::make_unique<UDPClient>(53));
        clients.back()->send(query("client" + std::to_string(i) + ".example", 1, uint16_t(0x1000 + i)));
    }
    struct Asked {
        Bytes query;
        sockaddr_storage from;
        socklen_t fromLength;
    };
    std::vector<Asked> asked;
    for (size_t i = 0; i < clientCount; ++i) {
        Asked next{Bytes(512), {}, sizeof(sockaddr_storage)};
        const ssize_t count = recvfrom(upstream.get(), next.query.data(), next.query.size(), 0,
                                       reinterpret_cast<sockaddr*>(&next.from), &next.fromLength);
        ASSERT_GT(count, 0);
        next.query.resize(size_t(count));
        asked.push_back(std::move(next));
    }
    // Newest first, each padded by a different length after its answer.
    for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
        Bytes reply = upstreamAnswer(it->query);
        reply.resize(reply.size() + 37 * size_t(idOf(it->query) - 0x1000), uint8_t(idOf(it->query)));
        sendto(upstream.get(), reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&it->from),
               it->fromLength);
    }
    for (size_t i = 0; i < clientCount; ++i) {
        SCOPED_TRACE(i);
        const auto reply = clients[i]->receive();
        ASSERT_TRUE(reply);
        const auto mine = std::find_if(asked.begin(), asked.end(),
                                       [&](const Asked& a) { return idOf(a.query) == 0x1000 + i; });
        ASSERT_NE(mine, asked.end());
        Bytes expected = upstreamAnswer(mine->query);
        expected.resize(expected.size() + 37 * i, uint8_t(0x1000 + i));
        EXPECT_EQ(*reply, expected);
    }
}

// ---- lifecycle -----------------------------------------------------------------------------

size_t openDescriptors() {
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

TEST_F(ForwarderNetworkTest, StartTwiceOpensNothingAndFailureIsReported) {
    // A socket on the port without address reuse makes the forwarder's bind fail.
    UniqueFd squatter(socket(AF_INET, SOCK_DGRAM, 0));
    const sockaddr_in address = loopback(53);
    ASSERT_EQ(bind(squatter.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    DNSForwarder forwarder(clock, 53);
    const size_t before = openDescriptors();
    EXPECT_FALSE(forwarder.start());
    EXPECT_FALSE(forwarder.isListening());
    EXPECT_EQ(forwarder.lastError(), std::optional<std::string>("Address already in use"));
    EXPECT_EQ(openDescriptors(), before);  // nothing left open by the failed attempt

    squatter.reset();
    const size_t released = openDescriptors();
    ASSERT_TRUE(forwarder.start());
    EXPECT_TRUE(forwarder.isListening());
    EXPECT_EQ(forwarder.lastError(), std::nullopt);
    const size_t listening = openDescriptors();
    EXPECT_GT(listening, released);
    EXPECT_TRUE(forwarder.start());
    EXPECT_EQ(openDescriptors(), listening);

    forwarder.setBlockedNames(blockedSet());
    EXPECT_TRUE(UDPClient(53).exchange(query("example.com")));

    // Stopping closes everything it opened, and the forwarder can start again.
    forwarder.stop();
    EXPECT_FALSE(forwarder.isListening());
    EXPECT_EQ(openDescriptors(), released);
    ASSERT_TRUE(forwarder.start());
    EXPECT_TRUE(UDPClient(53).exchange(query("example.com")));
}

TEST_F(ForwarderNetworkTest, StopEndsPendingForwardsAndClosesTheirSockets) {
    StubUpstream silent("192.0.2.55", [](const Bytes&, bool) { return std::optional<Bytes>(); });
    ASSERT_TRUE(silent.ready);
    DNSForwarder forwarder(clock, 53);
    UDPClient client(53, 2);
    const size_t before = openDescriptors();
    ASSERT_TRUE(forwarder.start());
    forwarder.setUpstreams({{"192.0.2.55", std::nullopt}});
    constexpr int pending = 5;
    for (int id = 0; id < pending; ++id) client.send(query("slow.example", 1, uint16_t(id)));
    for (int waited = 0; silent.udpQueries < pending && waited < 500; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(silent.udpQueries, pending);

    // Nothing is due to a client whose upstream never answered before the stop.
    forwarder.stop();
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(client.receive(), std::nullopt);

    // Started again, the forwarder keeps forwarding.
    StubUpstream upstream("192.0.2.53");
    ASSERT_TRUE(upstream.ready);
    ASSERT_TRUE(forwarder.start());
    forwarder.setUpstreams({{"192.0.2.53", std::nullopt}});
    const auto reply = UDPClient(53).exchange(query("example.net", 1, 0x0777));
    ASSERT_TRUE(reply);
    EXPECT_EQ(idOf(*reply), 0x0777);
    EXPECT_EQ(lastRData(*reply, 4), upstreamAddress);
}

}  // namespace
}  // namespace vantry
