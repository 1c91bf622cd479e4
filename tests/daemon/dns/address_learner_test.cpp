#include "daemon/dns/address_learner.hpp"

#include <gtest/gtest.h>

#include "support/dns_wire.hpp"
#include "support/fake_platform.hpp"

namespace vantry {
namespace {

using testing::dnsReply;
using testing::FakeClock;
using testing::WireRecord;

IPAddress ip(const char* text) { return *IPAddress::parse(text); }

// Only the first size() bytes of the storage are taken, so the record data has the length its type
// calls for: four bytes for IPv4, sixteen for IPv6.
std::vector<uint8_t> bytesOf(const char* text) {
    const IPAddress address = ip(text);
    return {address.bytes.begin(), address.bytes.begin() + long(address.size())};
}

// The record type follows from the address: 1 (A) for IPv4, otherwise 28 (AAAA). The text must
// parse, as the result is dereferenced unchecked.
WireRecord a(const std::string& owner, const char* address, uint32_t ttl = 60) {
    return {owner, IPAddress::parse(address)->family == IPAddress::Family::v4 ? uint16_t(1) : uint16_t(28),
            ttl, bytesOf(address)};
}

TEST(AddressLearnerTest, NotesWatchedNamesOnlyAndNeverLoopbackOrUpstreams) {
    FakeClock clock;
    AddressLearner learner(clock);
    learner.setWatched(std::make_shared<const DomainIndex>(NameList{"video.example"}));
    const UpstreamSet upstreams({{"192.0.2.53", std::nullopt}, {"2001:db8::53", std::nullopt}});

    struct Case {
        const char* name;
        std::string question;
        std::vector<WireRecord> answers;
        std::vector<IPAddress> learned;
    };
    const std::vector<Case> cases = {
        {"a watched sub-domain",
         "cdn.video.example",
         {a("cdn.video.example", "203.0.113.1", 30)},
         {ip("203.0.113.1")}},
        {"a name outside the lists", "news.example", {a("news.example", "198.51.100.1")}, {}},
        {"loopback, unspecified and the upstreams are left out",
         "video.example",
         {a("video.example", "127.0.0.1"), a("video.example", "::1"), a("video.example", "0.0.0.0"),
          a("video.example", "192.0.2.53"), a("video.example", "2001:db8::53"),
          a("video.example", "::ffff:127.0.0.9"), a("video.example", "2001:db8::7")},
         {ip("2001:db8::7")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        learner.observe(dnsReply(c.question, 1, c.answers), upstreams);
        std::vector<IPAddress> learned;
        for (const LearnedAddress& entry : learner.drain()) {
            EXPECT_EQ(entry.name, c.question);
            EXPECT_EQ(entry.at, clock.now());
            learned.push_back(entry.address);
        }
        EXPECT_EQ(learned, c.learned);
    }
    const auto drained = [&] {
        learner.observe(dnsReply("video.example", 1, {a("video.example", "203.0.113.5", 42)}), upstreams);
        return learner.drain();
    }();
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(drained[0].ttl, 42u);
}

TEST(AddressLearnerTest, PendingAnswersAreBoundedBetweenDrains) {
    FakeClock clock;
    AddressLearner learner(clock);
    learner.setWatched(std::make_shared<const DomainIndex>(NameList{"example.com"}));
    const UpstreamSet upstreams({{"192.0.2.53", std::nullopt}});
    for (size_t i = 0; i < AddressLearner::maxPending + 10; ++i) {
        const std::string address = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        learner.observe(dnsReply("example.com", 1, {a("example.com", address.c_str())}), upstreams);
    }
    EXPECT_EQ(learner.drain().size(), AddressLearner::maxPending);
    EXPECT_TRUE(learner.drain().empty());
}

TEST(AddressLearnerTest, EveryNameIsNotedWhileAnAllowListIsConfigured) {
    FakeClock clock;
    AddressLearner learner(clock);
    const UpstreamSet upstreams({{"192.0.2.53", std::nullopt}});
    // Draining within the helper makes the count that of this one reply. No watched names are set
    // in this test, so only the switch can make a name count.
    const auto learnedFor = [&](const std::string& name, const char* address) {
        learner.observe(dnsReply(name, 1, {a(name, address)}), upstreams);
        return learner.drain().size();
    };
    EXPECT_EQ(learnedFor("news.example", "198.51.100.1"), 0u);
    learner.setWatchingEveryName(true);
    EXPECT_EQ(learnedFor("news.example", "198.51.100.1"), 1u);
    EXPECT_EQ(learnedFor("upstream.example", "192.0.2.53"), 0u);  // still never an upstream
    learner.setWatchingEveryName(false);
    EXPECT_EQ(learnedFor("news.example", "198.51.100.1"), 0u);
}

}  // namespace
}  // namespace vantry
