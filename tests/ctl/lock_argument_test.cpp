#include "ctl/lock_argument.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vantry::ctl {
namespace {

TEST(LockArgumentTest, Lengths) {
    struct Case {
        const char* text;
        int64_t minutes;  // 0: refused
    };
    const Case cases[] = {
        {"90", 90}, {"90m", 90}, {"3h", 180},  {"1h30m", 90}, {"2d", 2880},        {"1d2h", 1560},
        {"0", 0},   {"0h", 0},   {"", 0},      {"h", 0},      {"3x", 0},           {"3h30", 210},
        {"-5m", 0}, {"3 h", 0},  {"1h-5m", 0}, {"1h1h", 120}, {"99999999999d", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.minutes == 0) {
            EXPECT_THROW(parseLockLength(c.text), std::invalid_argument);
        } else {
            EXPECT_EQ(parseLockLength(c.text), c.minutes);
        }
    }
}

TEST(LockArgumentTest, TheNextTimeOfDay) {
    const Calendar calendar = Calendar::named("Europe/Berlin");
    const Moment now = calendar.moment(2025, 3, 4, 15, 0);
    EXPECT_EQ(nextTimeOfDay("18:00", now, calendar), calendar.moment(2025, 3, 4, 18, 0));
    EXPECT_EQ(nextTimeOfDay("9:30", now, calendar), calendar.moment(2025, 3, 5, 9, 30));
    // The present minute is not ahead: a lock until it would end at once.
    EXPECT_EQ(nextTimeOfDay("15:00", now, calendar), calendar.moment(2025, 3, 5, 15, 0));
    for (const char* bad : {"18", "25:00", "6pm", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(nextTimeOfDay(bad, now, calendar), std::invalid_argument);
    }
}

}  // namespace
}  // namespace vantry::ctl
