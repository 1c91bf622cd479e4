// The statistics report as text and JSON.

#include "ctl/report_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <sstream>

#include "ctl/text_format.hpp"
#include "support/report_week.hpp"

namespace vantry::ctl {
namespace {

// The first line that starts with `prefix`, or an empty text.
std::string lineStartingWith(const std::string& text, const std::string& prefix) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Searching backwards from position 0 can match only at the start of the line, so a prefix
        // further along does not count.
        if (line.rfind(prefix, 0) == 0) return line;
    }
    return "";
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The length check comes first because the subtraction below is unsigned: for a text shorter
    // than the suffix it would wrap around and compare would throw.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class ReportTextTest : public ::testing::Test {
  protected:
    const Calendar calendar = Calendar::named("Etc/UTC");
    // Wednesday, 12 March 2025: the week runs from Thursday the 6th.
    const Moment ending = testing::reportWeekEnding(calendar);
    std::vector<DailyStats> stats = testing::reportWeek();

    ReportSummary week(bool includeWeekends = true) const {
        return ReportSummary::make(stats, ReportRange::week, includeWeekends, ending, calendar);
    }
};

TEST_F(ReportTextTest, TitleNamesTheRangeAndItsFirstAndLastDay) {
    struct Case {
        ReportRange range;
        bool includeWeekends;
        std::string title;
    };
    // Ranges include the ending day: 12 days of March and 18 of February make the 30 that start on
    // 11 February. Leaving out weekends drops the 8th and 9th, hence 5 of 7, while the first and
    // last day in the title stay.
    const std::vector<Case> cases = {
        {ReportRange::today, true, "Report for today: 2025-03-12 (Wed)"},
        {ReportRange::week, true, "Report for the last 7 days: 2025-03-06 (Thu) to 2025-03-12 (Wed)"},
        {ReportRange::week, false,
         "Report for the last 7 days: 2025-03-06 (Thu) to 2025-03-12 (Wed), 5 of 7 days"},
        {ReportRange::month, true, "Report for the last 30 days: 2025-02-11 (Tue) to 2025-03-12 (Wed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string text =
            reportText(ReportSummary::make(stats, c.range, c.includeWeekends, ending, calendar), calendar);
        EXPECT_EQ(text.substr(0, text.find('\n')), c.title);
    }
}

TEST_F(ReportTextTest, TotalsShowTimesAndCounts) {
    const std::string text = reportText(week(), calendar);
    struct Case {
        std::string label, value;
    };
    // Sums of Monday and Wednesday: focus 1h + 3h, break 1h + 30m, connections 3 + 5 + 4 + 1 = 13,
    // applications 2 + 4 + 1 = 7.
    const std::vector<Case> cases = {
        {"Focus time", "4h 00m"},
        {"Break time", "1h 30m"},
        {"Paused time", "30m"},
        {"Blocked connections", "13"},
        {"Tabs closed", "2"},
        {"Applications quit", "7"},
        {"Pauses", "2"},
        {"Postponements", "1 (10 minutes added)"},
        {"Breaks ended early", "0"},
        // 30 of 60 break samples on blocked sites, 10 seconds each.
        {"Break time on blocked sites", "50% (5m)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The two spaces after the label mark its end; without them "Break time" could also match
        // the line of "Break time on blocked sites".
        const std::string line = lineStartingWith(text, "  " + c.label + "  ");
        ASSERT_FALSE(line.empty());
        // The spaces before the value make it match whole, so an expected 2 does not accept 12.
        EXPECT_TRUE(endsWith(line, "  " + c.value)) << line;
    }
    // Without break samples the share is unknown and not shown.
    for (DailyStats& day : stats) day.breakSamples = 0;
    EXPECT_EQ(lineStartingWith(reportText(week(), calendar), "  Break time on blocked sites"), "");
}

TEST_F(ReportTextTest, BarsAreScaledToTheLongestDay) {
    // As long as the longest day, in thirds that do not fall on whole columns.
    DailyStats thursday("2025-03-06", "device", Moment{});
    // Three times 80 minutes is 4h, level with Wednesday. Each part is 13.33 of 40 columns, and
    // rounding each alone would fill only 39. Rounding the running ends 13.33, 26.67 and 40 to 13,
    // 27 and 40 gives the expected widths 13, 14 and 13.
    thursday.focusSeconds = thursday.breakSeconds = thursday.pausedSeconds = 80 * 60;
    stats.push_back(thursday);
    const std::string text = reportText(week(), calendar);
    struct Case {
        std::string day;
        size_t focus, onBreak, paused;
        std::string hours;
    };
    // With 4h over 40 columns, one column is 6 minutes: Wednesday's 3h of focus takes 30 and each
    // of its half hours 5.
    const std::vector<Case> cases = {
        {"2025-03-12 Wed", 30, 5, 5, "4h 00m"},    // the longest day fills all 40 columns
        {"2025-03-06 Thu", 13, 14, 13, "4h 00m"},  // still exactly full
        {"2025-03-10 Mon", 10, 10, 0, "2h 00m"},   // half as long
        {"2025-03-11 Tue", 0, 0, 0, "0m"},         // no record: no bar
        {"2025-03-08 Sat", 0, 0, 0, "0m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        const std::string line = lineStartingWith(text, "  " + c.day + "  ");
        ASSERT_FALSE(line.empty());
        // The bar starts after the indent of two, the day label and two more spaces, and is cut at
        // its full width, so the padding of a short bar is compared as well.
        const std::string bar = line.substr(2 + c.day.size() + 2, reportBarWidth);
        EXPECT_EQ(bar, std::string(c.focus, '#') + std::string(c.onBreak, '=') + std::string(c.paused, '.') +
                           std::string(reportBarWidth - c.focus - c.onBreak - c.paused, ' '));
        EXPECT_TRUE(endsWith(line, "  " + c.hours)) << line;
    }
}

TEST_F(ReportTextTest, ListsSitesAndApplicationsMostFirst) {
    const ReportSummary summary = week();
    const std::string text = reportText(summary, calendar);
    // The two headings bound the list of sites. Both must be found before the comparisons below
    // mean anything.
    const size_t sitesAt = text.find("Most blocked sites"),
                 appsAt = text.find("Applications quit most often");
    ASSERT_NE(sitesAt, std::string::npos);
    ASSERT_NE(appsAt, std::string::npos);

    // news 7, video 5, social 1 + 2 tabs.
    const std::vector<std::string> sites = {"  news.example ", "  video.example ", "  social.example "};
    size_t previous = sitesAt;
    for (const std::string& site : sites) {
        SCOPED_TRACE(site);
        // The search starts at the heading, not at the previous site, so a site listed too early
        // gives a smaller position and fails. A missing one gives npos, which fails the check
        // against `appsAt`.
        const size_t at = text.find(site, sitesAt);
        EXPECT_GT(at, previous);
        EXPECT_LT(at, appsAt);
        previous = at;
    }
    const std::string social = lineStartingWith(text, "  social.example ");
    // The connections column comes first, then tabs: 1 and 2.
    EXPECT_TRUE(endsWith(social, " 1     2")) << social;

    EXPECT_LT(text.find("  Chat ", appsAt), text.find("  Game ", appsAt));
    // 2 on Monday and 1 on Wednesday, behind Chat's 4. This also catches a missing Game line,
    // since npos would pass the order check above.
    EXPECT_TRUE(endsWith(lineStartingWith(text, "  Game "), " 3"));
}

TEST_F(ReportTextTest, AllowancesSpentAreSummedOverTheDays) {
    // Without allowance records the section is left out, heading included.
    EXPECT_EQ(reportText(week(), calendar).find("Daily allowances spent"), std::string::npos);
    // The first name is used on both days, 600 + 1500 = 2100 seconds, or 35 minutes; the second
    // only on Monday, 1200 seconds or 20 minutes. The text shows minutes, the JSON keeps seconds.
    stats[0].allowanceSeconds = {{"reddit.example", 600}, {"Steam", 1200}};
    stats[1].allowanceSeconds = {{"reddit.example", 1500}};
    const ReportSummary summary = week();
    const std::string text = reportText(summary, calendar);
    const size_t at = text.find("Daily allowances spent");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(text.find("  reddit.example ", at), text.find("  Steam ", at));
    EXPECT_TRUE(endsWith(lineStartingWith(text, "  reddit.example "), " 35")) << text;
    EXPECT_TRUE(endsWith(lineStartingWith(text, "  Steam "), " 20")) << text;
    const json::Json expected =
        json::parse(R"([{"name":"reddit.example","seconds":2100},{"name":"Steam","seconds":1200}])");
    EXPECT_EQ(reportJson(summary)["allowances"], expected);
}

// 29 seconds of a 20-minute allowance leave 19 minutes in the status: one minute spent here too.
TEST_F(ReportTextTest, AStartedAllowanceMinuteCountsAsTheStatusCountsIt) {
    stats[0].allowanceSeconds = {{"short.example", 29}, {"Chess", 60}, {"long.example", 61}};
    const std::string text = reportText(week(), calendar);
    EXPECT_TRUE(endsWith(lineStartingWith(text, "  short.example "), " 1")) << text;
    EXPECT_TRUE(endsWith(lineStartingWith(text, "  Chess "), " 1")) << text;
    EXPECT_TRUE(endsWith(lineStartingWith(text, "  long.example "), " 2")) << text;
}

TEST_F(ReportTextTest, ListsShowTheFirstTenAndCountTheRest) {
    DailyStats busy("2025-03-11", "device", Moment{});
    // Counts of 100 to 111 put all twelve ahead of the fixture's three sites. The ten shown run
    // from site11 down to site2, and the remaining five are site1, site0 and the three from the
    // fixture.
    for (int site = 0; site < 12; ++site)
        busy.blockedConnections["site" + std::to_string(site) + ".example"] = 100 + site;
    stats.push_back(busy);
    const std::string text = reportText(week(), calendar);
    EXPECT_NE(lineStartingWith(text, "  site2.example "), "");
    // The two smallest of fifteen sites are left out.
    EXPECT_EQ(lineStartingWith(text, "  site1.example "), "");
    EXPECT_EQ(lineStartingWith(text, "  news.example "), "");
    EXPECT_NE(text.find("\n  ... and 5 more\n"), std::string::npos);
}

TEST_F(ReportTextTest, EmptyPeriodSaysSoAfterTheTitle) {
    // A record inside the range with nothing but zeros still counts as no statistics.
    stats = {DailyStats("2025-03-11", "device", Moment{}), DailyStats("2025-01-01", "device", Moment{})};
    stats.back().focusSeconds = 3600;  // outside the range
    EXPECT_EQ(reportText(week(), calendar),
              "Report for the last 7 days: 2025-03-06 (Thu) to 2025-03-12 (Wed)\n"
              "No statistics were recorded in this period.\n");
}

TEST_F(ReportTextTest, JsonCarriesTheSummarysFigures) {
    const ReportSummary summary = week();
    // Encoding and parsing again checks what a reader of the output gets, not just the object in
    // memory.
    const json::Json report = json::parse(json::encode(reportJson(summary)));

    EXPECT_EQ(report.at("range"), "week");
    EXPECT_EQ(report.at("isEmpty"), false);
    // The sizes must agree before the loop below uses one index for both lists.
    ASSERT_EQ(report.at("days").size(), summary.days.size());
    for (size_t i = 0; i < summary.days.size(); ++i) EXPECT_EQ(report.at("days")[i], summary.days[i].day);

    const json::Json& totals = report.at("totals");
    // The expected values come from the summary itself, so this checks that each key carries the
    // right field; the sums are checked in the text tests.
    const std::vector<std::pair<std::string, int64_t>> figures = {
        {"totalConnections", summary.totalConnections},
        {"totalTabs", summary.totalTabs},
        {"totalAppsQuit", summary.totalAppsQuit},
        {"focusSeconds", summary.focusSeconds},
        {"breakSeconds", summary.breakSeconds},
        {"pausedSeconds", summary.pausedSeconds},
        {"postponements", summary.postponements},
        {"postponedMinutes", summary.postponedMinutes},
        {"pauses", summary.pauses},
        {"breaksEndedEarly", summary.breaksEndedEarly},
        {"breakSamples", summary.breakSamples},
        {"breakSecondsOnBlocked", summary.breakSecondsOnBlocked},
    };
    for (const auto& [key, value] : figures) {
        SCOPED_TRACE(key);
        EXPECT_EQ(json::required<int64_t>(totals, key), value);
    }
    EXPECT_DOUBLE_EQ(json::required<double>(totals, "blockedBreakShare"), 0.5);

    // The braces fill DayPoint in the order of its fields, so the keys must be listed in that same
    // order. Comparing the lists then checks order and length too.
    const auto series = json::asList(report.at("dailySeries"), [](const json::Json& point) {
        return ReportSummary::DayPoint{
            json::required<std::string>(point, "day"),      json::required<int64_t>(point, "focusSeconds"),
            json::required<int64_t>(point, "breakSeconds"), json::required<int64_t>(point, "pausedSeconds"),
            json::required<int64_t>(point, "connections"),  json::required<int64_t>(point, "tabs")};
    });
    EXPECT_EQ(series, summary.dailySeries);
    const auto sites = json::asList(report.at("topSites"), [](const json::Json& site) {
        return ReportSummary::SiteTotals{json::required<std::string>(site, "site"),
                                         json::required<int64_t>(site, "connections"),
                                         json::required<int64_t>(site, "tabs")};
    });
    EXPECT_EQ(sites, summary.topSites);
    const auto apps = json::asList(report.at("topApps"), [](const json::Json& app) {
        // The number in SubjectSeconds is a count of quits here, not a duration, as its key says.
        return ReportSummary::SubjectSeconds{json::required<std::string>(app, "name"),
                                             json::required<int64_t>(app, "timesQuit")};
    });
    EXPECT_EQ(apps, summary.topApps);

    for (DailyStats& day : stats) day.breakSamples = 0;
    // An unknown share leaves the key out, so a reader can tell it from a real share of 0.
    EXPECT_FALSE(reportJson(week()).at("totals").contains("blockedBreakShare"));
}

TEST(DurationTextTest, ShowsWholeMinutesAndHours) {
    struct Case {
        int64_t seconds;
        std::string text;
    };
    // Seconds are cut off toward zero, not rounded: 11159 is 3h and 359 seconds, shown as 05m, and
    // -30 becomes 0m without a sign. Minutes get two digits only after hours. The smallest int64_t
    // has no positive counterpart, so negating it before dividing would overflow.
    const std::vector<Case> cases = {
        {0, "0m"},
        {59, "0m"},
        {60, "1m"},
        {2700, "45m"},
        {3599, "59m"},
        {3600, "1h 00m"},
        {11100, "3h 05m"},
        {11159, "3h 05m"},
        {100 * 3600, "100h 00m"},
        {-11100, "-3h 05m"},
        {-30, "0m"},
        {std::numeric_limits<int64_t>::min(), "-2562047788015215h 30m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(durationText(c.seconds), c.text);
    }
}

}  // namespace
}  // namespace vantry::ctl
