/*
 * Checks how stored settings become the two results of ScreenTimeImport: a limited list of bare
 * domains and a sorted list of weekly break intervals. Two helpers build the settings in memory,
 * and the tests compare whole values, so order counts as much as content. An interval reads as
 * weekday, start minute, end minute and a flag that is set when a window behind it had to be
 * lengthened. Weekdays run from 1 to 7, and minutes count from midnight of that weekday.
 */
#include "core/app/screen_time_import.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using ScreenTimeImport::Interval;

BreakWindow window(const char* start, const char* end,
                   std::optional<std::vector<int64_t>> days = std::nullopt) {
    BreakWindow result;
    result.start = start;
    result.end = end;
    result.days = std::move(days);
    return result;
}

BlockRule rule(std::vector<std::string> websites, bool enabled = true) {
    BlockRule result;
    result.websites = std::move(websites);
    result.enabled = enabled;
    return result;
}

TEST(ScreenTimeImportTest, DomainsAreBareDistinctAndInFirstSeenOrder) {
    StoredConfig config;
    config.blocklist = {"www.Example.com", "example.com", "not a domain", "https://news.org/x",
                        "WWW.news.org"};
    // The blocklist is read before the rules, so example.com keeps its first place and the enabled
    // rule adds b.com and then a.com, unsorted. The disabled rule adds nothing.
    config.rules = {rule({"off.com"}, false), rule({"www.b.com", "example.com", "a.com"})};
    const auto domains = ScreenTimeImport::domains(config);
    EXPECT_EQ(domains.chosen, (std::vector<std::string>{"example.com", "news.org", "b.com", "a.com"}));
    EXPECT_TRUE(domains.dropped.empty());
}

TEST(ScreenTimeImportTest, DomainLimit) {
    StoredConfig config;
    for (int i = 0; i < 60; ++i) config.blocklist.push_back("site" + std::to_string(i) + ".com");
    struct Case {
        int64_t limit;
        size_t chosen;
    };
    // A limit of 50 chooses site0 to site49 and drops site50 to site59, so both lists keep the
    // input order. A negative limit acts like 0.
    for (const Case& c : {Case{50, 50}, Case{0, 0}, Case{60, 60}, Case{100, 60}, Case{-5, 0}}) {
        SCOPED_TRACE(c.limit);
        const auto domains = ScreenTimeImport::domains(config, c.limit);
        ASSERT_EQ(domains.chosen.size(), c.chosen);
        ASSERT_EQ(domains.dropped.size(), 60 - c.chosen);
        if (c.chosen > 0) {
            EXPECT_EQ(domains.chosen.back(), "site" + std::to_string(c.chosen - 1) + ".com");
        }
        if (c.chosen < 60) {
            EXPECT_EQ(domains.dropped.front(), "site" + std::to_string(c.chosen) + ".com");
        }
    }
    EXPECT_EQ(ScreenTimeImport::domains(config).chosen.size(), 50u);
}

TEST(ScreenTimeImportTest, BreakIntervals) {
    struct Case {
        const char* name;
        std::vector<BreakWindow> windows;
        std::vector<Interval> intervals;
    };
    // Noon is minute 720, so ten minutes end at 730 and are stretched to 735. Stretching comes
    // before merging: 12:00 to 12:05 becomes 720 to 735, which reaches the window starting at 730,
    // giving 720 to 760. An end at or before the start falls on the next day, so 02:00 becomes
    // 1440 + 120 = 1560.
    const std::vector<Case> cases = {
        {"10 minutes are extended", {window("12:00", "12:10", {{2}})}, {{2, 720, 735, true}}},
        {"15 minutes are not", {window("12:00", "12:15", {{2}})}, {{2, 720, 735, false}}},
        {"touching windows merge",
         {window("12:30", "13:00", {{3}}), window("12:00", "12:30", {{3}})},
         {{3, 720, 780, false}}},
        {"a gap keeps them apart",
         {window("12:00", "12:30", {{3}}), window("12:31", "13:00", {{3}})},
         {{3, 720, 750, false}, {3, 751, 780, false}}},
        {"merging with an extended one is extended",
         {window("12:00", "12:05", {{4}}), window("12:10", "12:40", {{4}})},
         {{4, 720, 760, true}}},
        {"a contained window changes nothing but the flag",
         {window("08:00", "17:00", {{4}}), window("09:00", "09:05", {{4}})},
         {{4, 480, 1020, true}}},
        {"past midnight stays on its own weekday",
         {window("22:00", "02:00", {{6}})},
         {{6, 1320, 1560, false}}},
        {"equal times are a whole day",
         {window("08:00", "08:00", {{1, 7}})},
         {{1, 480, 1920, false}, {7, 480, 1920, false}}},
        {"days outside the week only", {window("12:00", "13:00", {{9}})}, {}},
        {"days outside the week are dropped",
         {window("12:00", "13:00", {{0, 5, 8}})},
         {{5, 720, 780, false}}},
        {"unparsable end", {window("12:00", "24:00")}, {}},
        {"unparsable start", {window("noon", "13:00")}, {}},
        {"weekdays come out in order",
         {window("18:00", "19:00", {{7, 2}}), window("07:00", "07:30", {{2}})},
         {{2, 420, 450, false}, {2, 1080, 1140, false}, {7, 1080, 1140, false}}},
        {"duplicate days merge", {window("12:00", "13:00", {{2, 2}})}, {{2, 720, 780, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenTimeImport::breakIntervals(c.windows), c.intervals);
    }
}

TEST(ScreenTimeImportTest, AbsentOrEmptyDaysMeanEveryDay) {
    using Days = std::optional<std::vector<int64_t>>;
    for (const Days& days : {Days(), Days(std::vector<int64_t>{})}) {
        const auto intervals = ScreenTimeImport::breakIntervals({window("12:00", "13:00", days)});
        ASSERT_EQ(intervals.size(), 7u);
        for (int64_t day = 1; day <= 7; ++day) {
            EXPECT_EQ(intervals[size_t(day - 1)], (Interval{day, 720, 780, false}));
        }
    }
    // The second argument is the minimum length in minutes: with 5, a ten-minute window keeps its
    // end at 730 and its flag stays clear.
    EXPECT_EQ(ScreenTimeImport::breakIntervals({window("12:00", "12:10", {{2}})}, 5),
              (std::vector<Interval>{{2, 720, 730, false}}));
}

}  // namespace
}  // namespace vantry
