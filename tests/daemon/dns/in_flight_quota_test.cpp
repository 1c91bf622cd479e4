// The shares of the forwarded queries in flight: per source, per domain, the kept last quarter.

#include "daemon/dns/in_flight_quota.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vantry {
namespace {

// Takes up to `count` places for `source` and `zone`; returns how many were given.
size_t takeUpTo(InFlightQuota& quota, std::vector<InFlightQuota::Hold>& held, uint64_t source, uint64_t zone,
                size_t count) {
    size_t taken = 0;
    for (size_t i = 0; i < count; ++i) {
        InFlightQuota::Hold hold = quota.take(source, zone);
        if (!hold) continue;
        held.push_back(std::move(hold));
        ++taken;
    }
    return taken;
}

TEST(InFlightQuotaTest, NoSourceOrDomainTakesMoreThanItsShare) {
    InFlightQuota quota(1024, 42);
    ASSERT_EQ(quota.share(), 128u);
    std::vector<InFlightQuota::Hold> held;
    struct Case {
        const char* label;
        uint64_t source;
        uint64_t zone;
        size_t asked;
        size_t given;
    };
    const std::vector<Case> cases = {
        {"one source, one domain", 1, 100, 200, 128},
        {"the same source, another domain", 1, 101, 10, 0},
        {"another source, the full domain", 2, 100, 10, 0},
        {"another source, another domain", 2, 101, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(takeUpTo(quota, held, c.source, c.zone, c.asked), c.given);
    }
    EXPECT_EQ(quota.inFlight(), 138u);
    // Given back, the places are there again.
    held.clear();
    EXPECT_EQ(quota.inFlight(), 0u);
    EXPECT_EQ(takeUpTo(quota, held, 1, 100, 200), 128u);
}

TEST(InFlightQuotaTest, TheLastQuarterIsKeptForSourcesThatHoldFew) {
    InFlightQuota quota(1024, 42);
    std::vector<InFlightQuota::Hold> held;
    // Busy sources, each within its share, fill three quarters; beyond that each later one
    // gets only what a light source may take.
    size_t busy = 0;
    for (uint64_t source = 0; source < 16; ++source)
        busy += takeUpTo(quota, held, 1000 + source, source, 100);
    EXPECT_EQ(busy, 768u + 8 * InFlightQuota::lightLoad);
    // A light source still finds places, up to its light load.
    EXPECT_EQ(takeUpTo(quota, held, 7, 5000, 20), InFlightQuota::lightLoad);
    // And the bound in all holds even for light sources.
    size_t light = 0;
    for (uint64_t source = 0; source < 100; ++source)
        light += takeUpTo(quota, held, 2000 + source, 6000 + source, 8);
    EXPECT_EQ(busy + InFlightQuota::lightLoad + light, 1024u);
}

}  // namespace
}  // namespace vantry
