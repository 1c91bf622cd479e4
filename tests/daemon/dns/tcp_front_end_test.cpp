// The TCP front end: its connection rules, a full table, and reply order.

#include <gtest/gtest.h>
#include <sys/fsuid.h>

#include "daemon/dns/forwarder_network.hpp"

namespace vantry {
namespace {

using namespace forwarder_test;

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

// Another user holding idle connections far beyond its share, and reopening each one as soon as
// it is closed, only ever displaces its own: the test's own queries (root's) are all answered.
TEST_F(ForwarderNetworkTest, IdleConnectionsOfOneUserLeaveAnotherServed) {
    DNSForwarder forwarder(clock, 53);
    ASSERT_TRUE(forwarder.start());
    forwarder.setBlockedNames(blockedSet());

    constexpr uid_t otherUser = 1001;
    std::atomic<bool> holding{false};
    std::jthread holder([&](std::stop_token stop) {
        // Sockets made from here on belong to the other user (the file-system user of this
        // thread alone).
        setfsuid(otherUser);
        if (uid_t(setfsuid(uid_t(-1))) != otherUser) return;
        const sockaddr_in to = loopback(53);
        const auto connected = [&] {
            UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
            connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
            return fd;
        };
        std::vector<UniqueFd> held;
        for (size_t i = 0; i < DNSForwarder::tcpConnectionBound; ++i) held.push_back(connected());
        holding = true;
        std::vector<pollfd> polled(held.size());
        char buffer[512];
        while (!stop.stop_requested()) {
            for (size_t i = 0; i < held.size(); ++i) polled[i] = {held[i].get(), POLLIN, 0};
            if (poll(polled.data(), polled.size(), 10) <= 0) continue;
            for (size_t i = 0; i < held.size(); ++i) {
                if (polled[i].revents == 0) continue;
                const ssize_t count = recv(held[i].get(), buffer, sizeof buffer, 0);
                if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINPROGRESS))
                    held[i] = connected();  // closed: reopened at once
            }
        }
    });
    for (int waited = 0; !holding && waited < 200; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(holding) << "cannot make sockets of another user";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    for (uint16_t id = 0x0F00; id < 0x0F0A; ++id) {
        SCOPED_TRACE(id);
        const auto reply = TCPClient(53, 2).exchange(query("www.example.com", 1, id));
        ASSERT_TRUE(reply);
        EXPECT_EQ(idOf(*reply), id);
        EXPECT_EQ(lastRData(*reply, 8), blockedV4);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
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

}  // namespace
}  // namespace vantry
