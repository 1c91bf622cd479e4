/*
 * Checks that a key counts once per clock minute while only the newest minute and the one before
 * it are remembered. shouldCount both answers and records, so the order of calls decides the
 * results. buckets is ordered by minute number, which is what lets the tests read the newest
 * minute from its end.
 */
#include "core/minute_deduper.hpp"

#include <gtest/gtest.h>

#include "core/calendar.hpp"

namespace vantry {
namespace {

TEST(MinuteDeduperTest, CountsEachKeyOncePerClockMinute) {
    const Calendar utc = Calendar::named("UTC");
    struct Case {
        const char* key;
        int minute, second;
        bool counted;
    };
    // Clock minutes decide, not a 60-second window: a.com counts at 12:01:05 although it last
    // counted at 12:00:10, 55 seconds earlier.
    const Case cases[] = {
        {"a.com", 0, 10, true},
        {"a.com", 0, 50, false},
        {"b.com", 0, 55, true},
        {"a.com", 1, 5, true},
        {"b.com", 1, 59, true},
        {"b.com", 1, 0, false},
        {"a.com", 0, 30, false},  // the previous minute is
                                  // still remembered
        {"a.com", 3, 0, true},
        {"a.com", 0, 30, true},  // older minutes were dropped
    };
    MinuteDeduper deduper;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " at 12:0" + std::to_string(c.minute) + ":" +
                     std::to_string(c.second));
        EXPECT_EQ(deduper.shouldCount(c.key, utc.moment(2024, 3, 5, 12, c.minute, c.second)), c.counted);
    }
}

TEST(MinuteDeduperTest, KeepsOnlyTheCurrentAndPreviousMinute) {
    MinuteDeduper deduper;
    // Steps of 7 seconds reach second 4193, which lies in minute 69, so old buckets must be
    // dropped many times on the way.
    for (int i = 0; i < 600; ++i)
        deduper.shouldCount("site" + std::to_string(i % 7), momentFromSeconds(i * 7.0));
    ASSERT_LE(deduper.buckets.size(), 2u);
    const int64_t last = MinuteDeduper::minuteNumber(momentFromSeconds(599 * 7.0));
    EXPECT_EQ(deduper.buckets.rbegin()->first, last);
    EXPECT_GE(deduper.buckets.begin()->first, last - 1);
}

TEST(MinuteDeduperTest, MinuteNumbersRoundTowardZero) {
    EXPECT_EQ(MinuteDeduper::minuteNumber(momentFromSeconds(119.9)), 1);
    // -59 / 60 is cut to 0, where rounding down would give -1.
    EXPECT_EQ(MinuteDeduper::minuteNumber(momentFromSeconds(-59.0)), 0);
    EXPECT_EQ(MinuteDeduper::minuteNumber(momentFromSeconds(-61.0)), -1);
}

}  // namespace
}  // namespace vantry
