// How long attempts wait: halving for a domain that goes unanswered, the shortest for an upstream
// that answers nothing, and the full timeout again after an answer or a quiet spell.

#include "daemon/dns/upstream_timeouts.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

#include "daemon/dns/lookup_keys.hpp"
#include "support/dns_wire.hpp"

namespace vantry {
namespace {

using namespace std::chrono_literals;
using Monotonic = UpstreamTimeouts::Monotonic;

sockaddr_storage server(const char* address) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(53);
    inet_pton(AF_INET, address, &v4.sin_addr);
    sockaddr_storage storage{};
    std::memcpy(&storage, &v4, sizeof v4);
    return storage;
}

uint64_t zone(const std::string& name) { return queryZone(testing::dnsQuery(name, 1, 1)); }

TEST(UpstreamTimeoutsTest, ADomainThatGoesUnansweredWaitsLessEachTime) {
    UpstreamTimeouts timeouts(3s, 7);
    EXPECT_EQ(timeouts.duration(0), 3s);
    EXPECT_EQ(timeouts.duration(UpstreamTimeouts::levelCount - 1), 375ms);
    const sockaddr_storage upstream = server("192.0.2.53");
    const uint64_t slow = zone("r1.slow.example");
    const uint64_t other = zone("www.other.example");
    // The clock the test runs: the upstream keeps answering other names, so it is not silent.
    Monotonic::time_point now{};
    now += 1h;
    const auto answeredOther = [&] { timeouts.answered(other, upstream, now); };

    std::vector<size_t> levels;
    for (int round = 0; round < 5; ++round) {
        answeredOther();
        const size_t level = timeouts.levelFor(slow, upstream, now);
        levels.push_back(level);
        const auto sentAt = now;
        now += timeouts.duration(level);
        timeouts.timedOut(slow, upstream, level, sentAt, now);
    }
    EXPECT_EQ(levels, (std::vector<size_t>{0, 1, 2, 3, 3}));
    // Other names of the same upstream are not touched, and names under the domain share it.
    EXPECT_EQ(timeouts.levelFor(other, upstream, now), 0u);
    EXPECT_EQ(timeouts.levelFor(zone("R999.Slow.Example"), upstream, now), 3u);

    struct Case {
        const char* label;
        std::function<void()> after;
        size_t level;
    };
    const std::vector<Case> cases = {
        {"an answer restores it", [&] { timeouts.answered(slow, upstream, now); }, 0},
        {"so does a quiet spell", [&] { now += UpstreamTimeouts::memory; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        timeouts.answered(slow, upstream, now);
        const auto sentAt = now;
        now += 3s;
        answeredOther();
        timeouts.timedOut(slow, upstream, 0, sentAt, now);
        ASSERT_EQ(timeouts.levelFor(slow, upstream, now), 1u);
        c.after();
        EXPECT_EQ(timeouts.levelFor(slow, upstream, now), c.level);
    }
}

TEST(UpstreamTimeoutsTest, AnUpstreamThatAnswersNothingGetsTheShortestWait) {
    UpstreamTimeouts timeouts(3s, 7);
    const sockaddr_storage dead = server("192.0.2.55");
    const sockaddr_storage alive = server("192.0.2.53");
    const uint64_t name = zone("www.example.net");
    Monotonic::time_point now{};
    now += 1h;
    timeouts.answered(name, dead, now);
    now += 10s;

    // Answered since the attempt was sent: the upstream lives, only the domain waits less.
    const auto firstSent = now;
    now += 1s;
    timeouts.answered(zone("a.example.org"), dead, now);
    now += 2s;
    timeouts.timedOut(name, dead, 0, firstSent, now);
    EXPECT_EQ(timeouts.levelFor(zone("b.example.org"), dead, now), 0u);

    // Nothing at all since: every name waits least for it, and the other upstream is untouched.
    const auto secondSent = now;
    now += 3s;
    timeouts.timedOut(name, dead, 0, secondSent, now);
    EXPECT_EQ(timeouts.levelFor(zone("b.example.org"), dead, now), UpstreamTimeouts::levelCount - 1);
    EXPECT_EQ(timeouts.levelFor(zone("b.example.org"), alive, now), 0u);
    // Its answer ends that.
    timeouts.answered(zone("c.example.org"), dead, now);
    EXPECT_EQ(timeouts.levelFor(zone("b.example.org"), dead, now), 0u);
}

TEST(UpstreamTimeoutsTest, QueryZoneIsTheLastTwoLabelsInAnyCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"r1.slow.example", "r2.slow.example", true},
        {"a.b.slow.example", "SLOW.example", true},
        {"slow.example", "slow.other", false},
        {"xslow.example", "slow.example", false},
        {"example", "example", true},
        {"example", "a.example", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(zone(c.a) == zone(c.b), c.same);
    }
    // A query whose name cannot be read has one fixed key.
    EXPECT_EQ(queryZone(std::vector<uint8_t>(5, 0)), queryZone(std::vector<uint8_t>(12, 0xff)));
}

}  // namespace
}  // namespace vantry
