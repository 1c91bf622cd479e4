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

}  // namespace
}  // namespace vantry
