// Forwarding to the upstream servers: failures, forged and unacceptable replies, truncation,
// interfaces, and many replies coming back at once.

#include <gtest/gtest.h>

#include <set>

#include "daemon/dns/forwarder_network.hpp"

namespace vantry {
namespace {

using namespace forwarder_test;

// A loopback upstream could be the forwarder itself, and a query sent there would come round
// again. Such entries are skipped, and a list with nothing else in it gives the client a server
// failure instead of silence.
TEST_F(ForwarderNetworkTest, ServerFailureWhenNoUpstreamButItselfIsLeft) {
    // Stubs on the loopback addresses would answer if the forwarder ever asked them.
    StubUpstream loopbackV4("127.0.0.1");
    StubUpstream loopbackV6("::1");
    ASSERT_TRUE(loopbackV4.ready);
    ASSERT_TRUE(loopbackV6.ready);
    // Listens on 5300 because upstreams are asked on port 53, which the stubs need on the loopback
    // addresses.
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
        // Replaces the whole list while the forwarder runs, so each case starts without the
        // upstreams of the one before.
        forwarder.setUpstreams(c.upstreams);
        const auto reply = client.exchange(query("example.net"));
        ASSERT_TRUE(reply);
        EXPECT_EQ(rcodeOf(*reply), 2);
        EXPECT_EQ(answerCount(*reply), 0);
    }
    // The reply code alone would not show that a query was sent and its answer discarded; the
    // counters do.
    EXPECT_EQ(loopbackV4.udpQueries, 0);
    EXPECT_EQ(loopbackV6.udpQueries, 0);

    // An address after the unusable ones is still asked.
    StubUpstream upstream("192.0.2.53");
    // Unusable entries are passed over one by one and do not end the search, so the third entry
    // supplies the answer.
    forwarder.setUpstreams(
        {{"dns.example", std::nullopt}, {"127.0.0.1", std::nullopt}, {"192.0.2.53", std::nullopt}});
    const auto reply = client.exchange(query("example.net"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(lastRData(*reply, 4), upstreamAddress);
}

// There is one upstream and each case reads one query from it, so a correct answer can only come
// from the attempt that already received the bad datagram. That attempt has to drop it and go on
// listening.
TEST_F(ForwarderNetworkTest, OnlyTheUpstreamsReplyWithTheQueryIDEndsTheAttempt) {
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start());
    forwarder.setUpstreams({{"192.0.2.53", std::nullopt}});
    // The test thread is the upstream; another address and another port of the
    // upstream's own address stand for a sender off the path.
    const auto boundUDP = [](const char* address, uint16_t port) {
        // Gives an invalid descriptor when bind fails, which the validity check on the three
        // sockets turns into a test failure. The 5-second receive timeout keeps a missing query
        // from hanging the test.
        UniqueFd fd(socket(AF_INET, SOCK_DGRAM, 0));
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        inet_pton(AF_INET, address, &at.sin_addr);
        const bool bound = bind(fd.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
        setReceiveTimeout(fd.get(), 5);
        // The explicit move is needed: a local named inside a conditional expression is not moved
        // on return by itself.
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
        // A borrowed descriptor; the three sockets above own them and outlive the table.
        int from;
        std::function<Bytes(const Bytes&)> first;
    };
    const std::vector<Case> cases = {
        {"wrong ID", upstream.get(),
         [](const Bytes& q) {
             Bytes reply = upstreamAnswer(q);
             // Flips the lowest bit of the ID, so 0x7777 would become 0x7776: the nearest wrong
             // value.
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
        // Replies are built from the query as the upstream receives it, so the genuine one carries
        // the ID the forwarder sent, while the client must see its own 0x7777 again.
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
        // The bad datagram goes first, to the same socket as the genuine one, so the forwarder has
        // to deal with it before it can see the right answer.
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
    // An optional holding empty bytes sends an empty datagram, whereas one without a value sends
    // nothing. The short reply has 11 bytes, one less than a DNS header.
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
        // Built anew for each case, with new stubs, so nothing learned about the first upstream in
        // one case can affect the next.
        DNSForwarder forwarder(clock, 53);
        ASSERT_TRUE(forwarder.start());
        forwarder.setUpstreams({{"192.0.2.53", std::nullopt}, {"192.0.2.54", std::nullopt}});
        // The client's default wait has to outlast the 3 seconds the first attempt uses up before
        // the second upstream is asked.
        const auto reply = UDPClient(53).exchange(query("example.net", 1, 0x7777));
        ASSERT_TRUE(reply);
        EXPECT_EQ(idOf(*reply), 0x7777);
        EXPECT_EQ(lastRData(*reply, 4), upstreamAddress);
        // Exactly one query each: the first upstream is not asked again before the forwarder moves
        // on.
        EXPECT_EQ(first.udpQueries, 1);
        EXPECT_EQ(second.udpQueries, 1);
    }
}

TEST_F(ForwarderNetworkTest, TruncatedReplyIsRetriedOverTCPForTCPClientsOnly) {
    const auto truncatedReply = [](const Bytes& q) {
        Bytes reply = upstreamAnswer(q);
        reply.resize(q.size());  // the question only
        // Sets the TC bit, turning 0x81 into 0x83 for example. The answer count is then cleared so
        // that the header agrees with the body, which was cut back to the question.
        reply[2] |= 0x02;
        reply[7] = 0;
        return reply;
    };
    // Atomic because the stub reads it while the test thread changes it, and declared before the
    // stub so that it outlives the lambda holding a reference to it.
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
    // One query of each kind: even for a TCP client the upstream is asked over UDP first, and over
    // TCP only after a truncated reply.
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
    // Uses the connection from the first exchange again, so the UDP exchange in between must
    // finish within the forwarder's 2-second silence limit for TCP clients.
    const auto fallback = tcp.exchange(query("big.example", 1, 0x0C0C));
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(truncated(*fallback));
    EXPECT_EQ(rcodeOf(*fallback), 0);
    // The second TCP query shows that the retry was made and failed before the truncated reply was
    // handed over.
    EXPECT_EQ(upstream.tcpQueries, 2);
}

TEST_F(ForwarderNetworkTest, UpstreamInterfaceAndIPv6Scope) {
    UniqueFd far = farNamespace();
    // The setup depends on what the machine permits, so the test is skipped, not failed, where the
    // namespaces cannot be made.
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
    // The first two rows share one address, so only the binding to v0 explains their different
    // results. An unknown interface is treated as no binding, which leaves the address without a
    // route and fails the same way.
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
        // Required for the failing rows too: an unreachable upstream gives a server failure, not
        // silence.
        ASSERT_TRUE(reply);
        if (c.answered) {
            EXPECT_EQ(lastRData(*reply, 4), upstreamAddress);
        } else {
            EXPECT_EQ(rcodeOf(*reply), 2);
        }
    }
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
    // Every attempt has a socket of its own: all of them are open at once here, so no two
    // can share a port.
    std::set<uint16_t> ports;
    for (const Asked& a : asked) ports.insert(ntohs(reinterpret_cast<const sockaddr_in&>(a.from).sin_port));
    EXPECT_EQ(ports.size(), clientCount);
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

}  // namespace
}  // namespace vantry
