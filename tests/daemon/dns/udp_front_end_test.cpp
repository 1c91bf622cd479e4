// The UDP front end under load: blocked answers never wait, slots are shed and recovered.

#include <gtest/gtest.h>

#include "daemon/dns/forwarder_network.hpp"

namespace vantry {
namespace {

using namespace forwarder_test;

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

// A forwarder whose in-flight bound is small enough for a test to fill a share of it.
constexpr size_t smallBound = 64;

TEST_F(ForwarderNetworkTest, BlockedAnswersNeedNoPlaceWhileForwardsHoldTheirShare) {
    StubUpstream silent("192.0.2.55", [](const Bytes&, bool) { return std::optional<Bytes>(); });
    ASSERT_TRUE(silent.ready);
    DNSForwarder forwarder(clock, 53, "127.0.0.1", smallBound);
    ASSERT_TRUE(forwarder.start());
    forwarder.setBlockedNames(blockedSet());
    forwarder.setUpstreams({{"192.0.2.55", std::nullopt}});
    const size_t share = forwarder.inFlightShare();

    // Forwards at about 100 a second, more than the client's share can hold for the
    // upstream timeout each, keep coming while the blocked names are asked.
    std::jthread forwards([](std::stop_token stop) {
        UDPClient client(53);
        for (uint16_t id = 0; !stop.stop_requested(); ++id) {
            client.send(query("q" + std::to_string(id) + ".slow.example", 1, id));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    for (int waited = 0; silent.udpQueries < int(share) && waited < 500; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(silent.udpQueries, int(share));  // the whole share taken, none freed yet

    UDPClient blocked(53);
    for (uint16_t id = 0x0A00; id < 0x0A04; ++id) {
        SCOPED_TRACE(id);
        const auto reply = blocked.exchange(query("www.example.com", 1, id));
        ASSERT_TRUE(reply);
        EXPECT_EQ(idOf(*reply), id);
        EXPECT_EQ(lastRData(*reply, 8), blockedV4);
    }
}

TEST_F(ForwarderNetworkTest, ShedsLoadBeyondASourcesShareAndRecovers) {
    DNSForwarder forwarder(clock, 53, "127.0.0.1", smallBound);
    ASSERT_TRUE(forwarder.start());
    EXPECT_EQ(forwarder.inFlightBound(), smallBound);
    forwarder.setBlockedNames(blockedSet());
    forwarder.setUpstreams({{"192.0.2.55", std::nullopt}});
    const size_t share = forwarder.inFlightShare();

    // The client's share of queries stuck on the dead upstream holds for the
    // 3-second timeout; the 6 behind them are dropped unanswered at once.
    UDPClient client(53, 10);
    const int sent = int(share) + 6;
    for (int id = 0; id < sent; ++id)
        client.send(query("q" + std::to_string(id) + ".slow.example", 1, uint16_t(id)));
    std::vector<uint16_t> answered;
    while (auto reply = client.receive()) {
        EXPECT_EQ(rcodeOf(*reply), 2);
        answered.push_back(idOf(*reply));
        if (answered.size() == share) break;
    }
    ASSERT_EQ(answered.size(), share);
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered.back(), share - 1);  // the first ones were the ones served

    // Meanwhile and after, another client is served.
    const auto after = UDPClient(53, 2).exchange(query("www.example.com", 1, 0x0999));
    ASSERT_TRUE(after);
    EXPECT_EQ(idOf(*after), 0x0999);

    // TCP: 16 silent clients of one source hold every slot of that source until
    // their 2-second read timeout; its 17th connection is closed without being served.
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

// A client flooding names under a domain whose servers never answer, from one port or from
// many, leaves every other client's lookups answered: neither it nor the domain can take more
// than a share of the forwarded queries in flight, which are thousands.
TEST_F(ForwarderNetworkTest, AFloodOfUnansweredNamesLeavesOtherNamesForwarded) {
    StubUpstream upstream("192.0.2.53", [](const Bytes& q, bool) -> std::optional<Bytes> {
        const std::optional<DNSQuestion> question = DNSMessage::parseQuestion(q);
        if (!question || question->name.ends_with(".slow.example")) return std::nullopt;
        return upstreamAnswer(q);
    });
    ASSERT_TRUE(upstream.ready);
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start());
    forwarder.setUpstreams({{"192.0.2.53", std::nullopt}});
    EXPECT_GE(forwarder.inFlightBound(), 1000u);

    for (const size_t floodSockets : {size_t(1), size_t(16)}) {
        SCOPED_TRACE(std::to_string(floodSockets) + " flooding sockets");
        // 300 a second for 2.5 seconds: more than the zone's share, and far more than a
        // bound of tens would hold for the 3-second timeout.
        std::jthread flood([floodSockets](std::stop_token stop) {
            std::vector<std::unique_ptr<UDPClient>> sockets;
            for (size_t i = 0; i < floodSockets; ++i) sockets.push_back(std::make_unique<UDPClient>(53));
            for (uint32_t n = 0; n < 750 && !stop.stop_requested(); ++n) {
                sockets[n % floodSockets]->send(
                    query("r" + std::to_string(n) + ".slow.example", 1, uint16_t(n)));
                if (n % 3 == 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        UDPClient other(53);
        for (uint16_t id = 0; id < 20; ++id) {
            SCOPED_TRACE(id);
            const auto reply = other.exchange(query("n" + std::to_string(id) + ".other.example", 1, id));
            ASSERT_TRUE(reply);
            EXPECT_EQ(idOf(*reply), id);
            EXPECT_EQ(lastRData(*reply, 4), upstreamAddress);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

}  // namespace
}  // namespace vantry
