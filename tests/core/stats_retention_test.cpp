#include "core/stats_retention.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

TEST(StatsRetentionTest, IsExpired) {
    struct Case {
        const char* zone;
        const char* day;
        int64_t days;
        bool expired;
    };
    const Case cases[] = {
        {"UTC", "2024-03-03", 90, false},  // the 90th day before 1 June
        {"UTC", "2024-03-02", 90, true},
        {"UTC", "2024-06-01", 90, false},
        {"UTC", "2025-01-01", 90, false},  // later days are never expired
        {"UTC", "2024-05-31", 0, true},
        {"UTC", "2024-06-01", 0, false},
        {"UTC", "", 90, true},                            // sorts before every key
        {"UTC", "garbage", 90, false},                    // sorts after every key
        {"UTC", "0001-01-01", 4'000'000'000'000, false},  // no such cutoff: nothing expires
        // 1 June 00:30 in UTC is still 31 May in New York.
        {"America/New_York", "2024-03-02", 90, false},
        {"America/New_York", "2024-03-01", 90, true},
    };
    const Moment now = Calendar::named("UTC").moment(2024, 6, 1, 0, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.day + " " + std::to_string(c.days));
        EXPECT_EQ(StatsRetention::isExpired(c.day, now, Calendar::named(c.zone), c.days), c.expired);
    }
    EXPECT_FALSE(StatsRetention::isExpired("2024-03-03", now, Calendar::named("UTC")));
}

TEST(StatsRetentionTest, DayKeyInFileName) {
    struct Case {
        const char* name;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {"daemon-2024-03-05.json", "2024-03-05"},
        {"2024-03-05", "2024-03-05"},
        {"backup 2024-03-05 2024-04-01.txt", "2024-03-05"},
        {"x12024-03-055", "2024-03-05"},    // the first match, wherever it starts
        {"9999-99-99.json", "9999-99-99"},  // the form, not a valid date
        {"daemon-2024-3-05.json", std::nullopt},
        {"daemon-2024_03_05.json", std::nullopt},
        {"daemon-2024-03-0", std::nullopt},
        {"daemon-\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa4-03-05.json", std::nullopt},  // Arabic-Indic digits
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatsRetention::dayKey(c.name), c.key);
    }
}

}  // namespace
}  // namespace vantry
