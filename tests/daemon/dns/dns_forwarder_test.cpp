// The forwarder as a whole: answers without a network, blocked and forwarded names, its start and stop.

#include <gtest/gtest.h>

#include "daemon/dns/forwarder_network.hpp"

namespace vantry {
namespace {

using namespace forwarder_test;

// respond is called directly and start never is, so these replies need no listening socket.
TEST(DNSForwarderTest, RespondsWithoutNetwork) {
    struct Case {
        std::string label;
        Bytes query;
        std::vector<Upstream> upstreams;
        int rcode;
        size_t replyLength;
    };
    // Shorter than the 12-byte DNS header, yet long enough to hold an id, 0xABCD. The reply is a
    // bare header with that id and rcode 1 (format error).
    const Bytes fiveBytes = {0xAB, 0xCD, 0x01, 0x00, 0x01};
    const Bytes blocked = query("www.example.com");
    const Bytes unblocked = query("example.net");
    // A blocked A query grows by one 16-byte answer: name pointer 2, type 2, class 2, TTL 4, data
    // length 2 and address 4. With nowhere to forward to, the reply is as long as the query and
    // has rcode 2 (server failure). A host name as upstream counts as none, since an upstream has
    // to be an IP address.
    const std::vector<Case> cases = {
        {"malformed", fiveBytes, {}, 1, 12},
        {"blocked A", blocked, {}, 0, blocked.size() + 16},
        {"no upstreams", unblocked, {}, 2, unblocked.size()},
        {"unparsable upstream only", unblocked, {{"dns.example", std::nullopt}}, 2, unblocked.size()},
    };
    FakeClock clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new forwarder for each case keeps upstreams and recorded queries from carrying over.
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
    // Even rounds ask for a name under ads.other.org and odd ones for a name under example.com.
    // The clock moves on one second after each, so round i is stamped start + i seconds.
    for (size_t i = 0; i < DNSForwarder::maxPendingBlocked + 10; ++i) {
        const Bytes reply = forwarder.respond(query(i % 2 ? "a.example.com" : "x.ads.other.org"), false);
        ASSERT_EQ(answerCount(reply), 1);  // still answered when no longer recorded
        clock.advance(1);
    }
    const auto drained = forwarder.drainBlocked();
    ASSERT_EQ(drained.size(), DNSForwarder::maxPendingBlocked);
    EXPECT_EQ(drained[0].domain, "ads.other.org");
    EXPECT_EQ(drained[1].domain, "example.com");
    // The oldest entries are the ones kept. Had they made way for newer ones, entry 0 would carry
    // start + 10 seconds instead of start.
    for (size_t i = 0; i < drained.size(); ++i) {
        ASSERT_EQ(drained[i].at, start + std::chrono::seconds(i)) << i;
    }
    EXPECT_TRUE(forwarder.drainBlocked().empty());

    // Draining makes room again: after the overflow a new blocked query is recorded, with the
    // clock's present time.
    forwarder.respond(query("example.com"), false);
    EXPECT_EQ(forwarder.drainBlocked(),
              (std::vector<DNSForwarder::BlockedQuery>{{"example.com", clock.now()}}));
}

TEST_F(ForwarderNetworkTest, BlockedNamesAnsweredLocallyOthersForwarded) {
    StubUpstream upstream("192.0.2.53");
    ASSERT_TRUE(upstream.ready);
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start()) << forwarder.lastError().description();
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

// ::1 is served as 127.0.0.1 is, so that IPv6 lookups can be sent to the forwarder too.
TEST_F(ForwarderNetworkTest, TheIPv6LoopbackIsServedAlike) {
    StubUpstream upstream("192.0.2.53");
    ASSERT_TRUE(upstream.ready);
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start()) << forwarder.lastError().description();
    ASSERT_TRUE(forwarder.listensOnIPv6());
    forwarder.setBlockedNames(blockedSet());
    forwarder.setUpstreams({{"192.0.2.53", std::nullopt}});

    UDPClient udp(53, 5, Over::ipv6);
    TCPClient tcp(53, 5, Over::ipv6);
    ASSERT_TRUE(tcp.connected);
    const auto blockedOverUDP = udp.exchange(query("www.example.com", 1, 0x0601));
    const auto blockedOverTCP = tcp.exchange(query("example.com", 1, 0x0602));
    const auto forwarded = udp.exchange(query("other.org", 1, 0x0603));
    ASSERT_TRUE(blockedOverUDP && blockedOverTCP && forwarded);
    EXPECT_EQ(lastRData(*blockedOverUDP, 8), blockedV4);
    EXPECT_EQ(lastRData(*blockedOverTCP, 8), blockedV4);
    EXPECT_EQ(idOf(*forwarded), 0x0603);
    EXPECT_EQ(lastRData(*forwarded, 4), upstreamAddress);

    // Stopped, ::1 is let go with the rest.
    forwarder.stop();
    EXPECT_FALSE(forwarder.listensOnIPv6());
    EXPECT_FALSE(TCPClient(53, 1, Over::ipv6).connected);
}

// The port for lookups the capture sends back to their sender's own address serves, on every
// IPv6 address, only what comes from that very address, over UDP and TCP: nothing another
// address sends (another host on a link) reaches the forwarder there.
TEST_F(ForwarderNetworkTest, TheSelfAddressedPortServesOnlyLookupsFromTheirOwnDestination) {
    ASSERT_TRUE(run("ip -6 addr add 2001:db8::7/128 dev lo nodad"));
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start()) << forwarder.lastError().description();
    const uint16_t port = forwarder.selfAddressedPort();
    ASSERT_NE(port, 0);
    forwarder.setBlockedNames(blockedSet());

    const auto address = [](const char* text, uint16_t at) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(at);
        inet_pton(AF_INET6, text, &address.sin6_addr);
        return address;
    };
    // A blocked name's answer from `from` to `to` over UDP, then over TCP; whether each came.
    const auto asked = [&](const char* from, const char* to) {
        const sockaddr_in6 source = address(from, 0);
        const sockaddr_in6 destination = address(to, port);
        std::pair<bool, bool> answered;
        for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
            UniqueFd fd(socket(AF_INET6, type, 0));
            setReceiveTimeout(fd.get(), 1);
            const timeval timeout{1, 0};
            setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
            if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
                connect(fd.get(), reinterpret_cast<const sockaddr*>(&destination), sizeof destination) != 0) {
                continue;
            }
            Bytes message = query("www.example.com");
            if (type == SOCK_STREAM) message.insert(message.begin(), {0, uint8_t(message.size())});
            ::send(fd.get(), message.data(), message.size(), MSG_NOSIGNAL);
            Bytes reply(512);
            const bool came = recv(fd.get(), reply.data(), reply.size(), 0) > 0;
            (type == SOCK_DGRAM ? answered.first : answered.second) = came;
        }
        return answered;
    };
    struct Case {
        const char* from;
        const char* to;
        bool answered;
    };
    for (const Case& c : {Case{"::1", "::1", true}, Case{"2001:db8::7", "2001:db8::7", true},
                          Case{"2001:db8::7", "::1", false}, Case{"::1", "2001:db8::7", false}}) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        EXPECT_EQ(asked(c.from, c.to), std::make_pair(c.answered, c.answered));
    }

    // The port is the forwarder's alone: nobody binds it on one of the addresses beside it.
    UniqueFd other(socket(AF_INET6, SOCK_DGRAM, 0));
    const int on = 1;
    setsockopt(other.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in6 taken = address("2001:db8::7", port);
    EXPECT_NE(bind(other.get(), reinterpret_cast<const sockaddr*>(&taken), sizeof taken), 0);

    forwarder.stop();
    EXPECT_EQ(forwarder.selfAddressedPort(), 0);
}

// An alias of a free name to a blocked one leads nowhere: the upstream's reply is
// answered as the blocked name would be, over UDP and TCP (a truncated reply asked
// again over TCP included), and counts as a blocked lookup of the blocked site. An
// alias to a free name comes back as the upstream gave it.
TEST_F(ForwarderNetworkTest, AnswersLeadingToBlockedNamesAreAnsweredAsBlocked) {
    const Bytes toQuestion = {0xC0, 0x0C};
    const auto upstreamReply = [&](const Bytes& q, bool overTCP) -> std::optional<Bytes> {
        const std::optional<DNSQuestion> question = DNSMessage::parseQuestion(q);
        if (!question) return std::nullopt;
        std::vector<testing::WireRecord> answers;
        bool truncated = false;
        if (question->name == "alias.free.example") {
            answers = {{"", 5, 300, testing::encodedName("www.example.com"), 1, toQuestion},
                       {"www.example.com", question->type, 300, upstreamAddress}};
        } else if (question->name == "big.free.example" && !overTCP) {
            truncated = true;
        } else if (question->name == "big.free.example") {
            answers = {{"", 5, 300, testing::encodedName("tracker.ads.other.org"), 1, toQuestion},
                       {"tracker.ads.other.org", 1, 300, upstreamAddress}};
        } else if (question->name == "alias.ok.example") {
            answers = {{"", 5, 300, testing::encodedName("edge.cdn.net"), 1, toQuestion},
                       {"edge.cdn.net", 1, 300, upstreamAddress}};
        } else {
            return upstreamAnswer(q);
        }
        Bytes reply = testing::dnsReply(question->name, question->type, answers);
        reply[0] = q[0];
        reply[1] = q[1];
        if (truncated) reply[2] |= 0x02;
        return reply;
    };
    StubUpstream upstream("192.0.2.53", upstreamReply);
    ASSERT_TRUE(upstream.ready);
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start()) << forwarder.lastError().description();
    forwarder.setBlockedNames(blockedSet());
    forwarder.setUpstreams({{"192.0.2.53", std::nullopt}});
    UDPClient udp(53);
    TCPClient tcp(53);
    ASSERT_TRUE(tcp.connected);

    struct Case {
        const char* name;
        uint16_t type;
        bool overTCP;
        Bytes lastRData;  // of the one answer; none when empty
    };
    const Bytes blockedV6 = {0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<Case> cases = {
        {"alias.free.example", 1, false, blockedV4},
        {"alias.free.example", 28, true, blockedV6},
        {"alias.free.example", 16, false, {}},
        {"big.free.example", 1, true, blockedV4},
    };
    uint16_t id = 0x0900;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type) +
                     (c.overTCP ? " over TCP" : ""));
        const Bytes question = query(c.name, c.type, ++id);
        const std::optional<Bytes> reply = c.overTCP ? tcp.exchange(question) : udp.exchange(question);
        ASSERT_TRUE(reply);
        EXPECT_EQ(idOf(*reply), id);
        EXPECT_EQ(rcodeOf(*reply), 0);
        EXPECT_EQ(answerCount(*reply), c.lastRData.empty() ? 0 : 1);
        if (!c.lastRData.empty()) {
            EXPECT_EQ(lastRData(*reply, c.lastRData.size()), c.lastRData);
        }
    }
    EXPECT_EQ(upstream.tcpQueries, 1);  // the truncated reply, asked again
    const auto drained = forwarder.drainBlocked();
    std::vector<std::string> domains;
    for (const auto& blockedQuery : drained) domains.push_back(blockedQuery.domain);
    EXPECT_EQ(domains,
              (std::vector<std::string>{"example.com", "example.com", "example.com", "ads.other.org"}));

    for (const bool overTCP : {false, true}) {
        SCOPED_TRACE(overTCP ? "a free alias over TCP" : "a free alias over UDP");
        const Bytes question = query("alias.ok.example", 1, ++id);
        const std::optional<Bytes> reply = overTCP ? tcp.exchange(question) : udp.exchange(question);
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, *upstreamReply(question, false));
    }
    EXPECT_TRUE(forwarder.drainBlocked().empty());
}

// Clients on many ports (which the system spreads over the UDP front ends), over IPv6 and over
// TCP, all at once, while the tick thread swaps the blocked set and the upstreams: every reply
// is the one its name is due under either set.
TEST_F(ForwarderNetworkTest, ForwardsFromEveryFrontEndWhileTheSetsAreSwapped) {
    StubUpstream upstream("192.0.2.53");
    ASSERT_TRUE(upstream.ready);
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start()) << forwarder.lastError().description();
    EXPECT_GE(forwarder.receiverCount(), 1u);
    forwarder.setUpstreams({{"192.0.2.53", std::nullopt}});
    forwarder.setBlockedNames(blockedSet());

    std::atomic<bool> done{false};
    std::jthread tick([&] {
        const auto other = std::make_shared<const DomainIndex>(NameList{"example.com", "swapped.example"});
        for (int round = 0; !done; ++round) {
            forwarder.setBlockedNames(round % 2 ? other : blockedSet());
            forwarder.setUpstreams({{"192.0.2.53", std::nullopt}});
            forwarder.drainBlocked();
            forwarder.drainLearned();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    enum class Kind { udp, udp6, tcp };
    std::atomic<int> failures{0};
    const auto client = [&](Kind kind, int index) {
        std::unique_ptr<UDPClient> udp;
        std::unique_ptr<TCPClient> tcp;
        if (kind == Kind::tcp) {
            tcp = std::make_unique<TCPClient>(53);
        } else {
            udp = std::make_unique<UDPClient>(53, 5, kind == Kind::udp6 ? Over::ipv6 : Over::ipv4);
        }
        for (int i = 0; i < 25; ++i) {
            // A blocked name under both sets, and a free one under both.
            const bool blocked = i % 2 == 0;
            const auto id = uint16_t(index * 100 + i);
            const Bytes q =
                query(blocked ? "www.example.com" : "n" + std::to_string(id) + ".free.example", 1, id);
            const auto reply = tcp ? tcp->exchange(q) : udp->exchange(q);
            if (tcp && i % 8 == 7) tcp = std::make_unique<TCPClient>(53);
            if (!reply || idOf(*reply) != id ||
                lastRData(*reply, 4) != (blocked ? Bytes(4, 0) : upstreamAddress))
                ++failures;
        }
    };
    {
        std::vector<std::jthread> clients;
        for (int i = 0; i < 12; ++i) clients.emplace_back(client, Kind::udp, i);
        for (int i = 12; i < 14; ++i) clients.emplace_back(client, Kind::udp6, i);
        for (int i = 14; i < 17; ++i) clients.emplace_back(client, Kind::tcp, i);
    }
    done = true;
    EXPECT_EQ(failures, 0);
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
    EXPECT_EQ(forwarder.lastError(), Status::failure("Address already in use"));
    EXPECT_EQ(openDescriptors(), before);  // nothing left open by the failed attempt

    squatter.reset();
    const size_t released = openDescriptors();
    ASSERT_TRUE(forwarder.start());
    EXPECT_TRUE(forwarder.isListening());
    EXPECT_EQ(forwarder.lastError(), Status::success());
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
    // Takes in and counts queries but never replies, which leaves each forward pending.
    StubUpstream silent("192.0.2.55", [](const Bytes&, bool) { return std::optional<Bytes>(); });
    ASSERT_TRUE(silent.ready);
    DNSForwarder forwarder(clock, 53);
    // Created before the baseline count, so its socket is in both counts. The timeout of two
    // seconds bounds the final receive, which is expected to get nothing.
    UDPClient client(53, 2);
    const size_t before = openDescriptors();
    ASSERT_TRUE(forwarder.start());
    forwarder.setUpstreams({{"192.0.2.55", std::nullopt}});
    constexpr int pending = 5;
    for (int id = 0; id < pending; ++id) client.send(query("slow.example", 1, uint16_t(id)));
    // Waits up to 500 times 10 ms, five seconds, for all the queries to reach the stub. Stopping
    // sooner could miss forwards that had not yet begun.
    for (int waited = 0; silent.udpQueries < pending && waited < 500; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(silent.udpQueries, pending);

    // Nothing is due to a client whose upstream never answered before the stop.
    forwarder.stop();
    // Equal counts mean that the listening sockets and those of the five pending forwards are all
    // closed when stop returns.
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(client.receive(), std::nullopt);

    // Started again, the forwarder keeps forwarding.
    StubUpstream upstream("192.0.2.53");
    ASSERT_TRUE(upstream.ready);
    ASSERT_TRUE(forwarder.start());
    // Replaces the silent upstream, which is still running and would leave this query unanswered
    // too.
    forwarder.setUpstreams({{"192.0.2.53", std::nullopt}});
    const auto reply = UDPClient(53).exchange(query("example.net", 1, 0x0777));
    ASSERT_TRUE(reply);
    EXPECT_EQ(idOf(*reply), 0x0777);
    EXPECT_EQ(lastRData(*reply, 4), upstreamAddress);
}

}  // namespace
}  // namespace vantry
