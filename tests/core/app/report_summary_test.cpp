/*
 * Checks how daily records become a report. A range and an ending moment give a list of day keys,
 * weekends may be taken out, and make merges the records of each remaining day, fills the gaps and
 * derives totals, rankings and series. The later tests query the finished summary for emptiness,
 * the share of break time on blocked subjects, and connections split by site. Nearly all dates
 * hang on one fixed Wednesday and a UTC calendar, so results do not depend on the machine's clock
 * or zone.
 */
#include "core/app/report_summary.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using SiteTotals = ReportSummary::SiteTotals;
using SubjectSeconds = ReportSummary::SubjectSeconds;
using DayPoint = ReportSummary::DayPoint;
using SiteDayPoint = ReportSummary::SiteDayPoint;

const Calendar utc = Calendar::named("UTC");
// Wednesday, 12 March 2025.
const Moment wednesday = utc.moment(2025, 3, 12, 15, 0);

// Builds a record with a fixed device and moment, so records differ only in the day and the counts
// a test gives them.
DailyStats record(const char* day, DailyStats::Counts connections = {}, int64_t focus = 0) {
    DailyStats stats(day, "device", utc.moment(2025, 3, 12, 0, 0));
    stats.blockedConnections = std::move(connections);
    stats.focusSeconds = focus;
    return stats;
}

TEST(ReportRangeTest, RawValuesAndDayCounts) {
    EXPECT_EQ(allReportRanges, (std::array{ReportRange::today, ReportRange::week, ReportRange::month}));
    // Each range must survive the trip to its text and back; the lookup is case-sensitive, as
    // "Week" shows below.
    for (ReportRange range : allReportRanges) EXPECT_EQ(reportRange(rawValue(range)), range);
    EXPECT_EQ(rawValue(ReportRange::week), "week");
    EXPECT_EQ(reportRange("Week"), std::nullopt);
    EXPECT_EQ(dayCount(ReportRange::today), 1);
    EXPECT_EQ(dayCount(ReportRange::week), 7);
    EXPECT_EQ(dayCount(ReportRange::month), 30);
}

TEST(ReportRangeTest, DayKeys) {
    const auto week = dayKeys(ReportRange::week, wednesday, utc);
    // The ending day counts as one of the seven, so the week starts six days earlier, on the 6th,
    // and runs from oldest to newest.
    EXPECT_EQ(week, (std::vector<std::string>{"2025-03-06", "2025-03-07", "2025-03-08", "2025-03-09",
                                              "2025-03-10", "2025-03-11", "2025-03-12"}));
    EXPECT_EQ(dayKeys(ReportRange::today, wednesday, utc), (std::vector<std::string>{"2025-03-12"}));

    // Thirty days ending on 1 March 2024 take in all 29 days of that leap-year February, so index
    // 28 is the 29th.
    const auto month = dayKeys(ReportRange::month, utc.moment(2024, 3, 1, 0, 0), utc);
    ASSERT_EQ(month.size(), 30u);
    EXPECT_EQ(month.front(), "2024-02-01");
    EXPECT_EQ(month[28], "2024-02-29");
    EXPECT_EQ(month.back(), "2024-03-01");

    // 02:00 UTC on the 12th is still the 11th in New York, across the change to summer time.
    const auto newYork =
        dayKeys(ReportRange::week, utc.moment(2025, 3, 12, 2, 0), Calendar::named("America/New_York"));
    // The moment is 22:00 on the 11th in New York. The week contains the 9th, which has only 23
    // hours there, and must still give seven keys.
    EXPECT_EQ(newYork.front(), "2025-03-05");
    EXPECT_EQ(newYork.back(), "2025-03-11");
    EXPECT_EQ(newYork.size(), 7u);
}

TEST(ReportSummaryTest, IsWeekend) {
    struct Case {
        const char* key;
        bool weekend;
    };
    // A key needs exactly three numeric pieces that form a real date; zero padding is optional.
    // Dates are not rolled over: 2025-02-30 would become Sunday 2 March and 2025-00-08 would
    // become Sunday 8 December 2024, and both must give false. A year too large for 64 bits is
    // refused as well.
    const Case cases[] = {
        {"2025-03-08", true},
        {"2025-03-09", true},
        {"2025-03-10", false},
        {"2025-03-14", false},
        {"2025-3-8", true},
        {"--2025--03--08-", true},  // empty pieces are dropped
        {"2025-x-03-08", true},     // so are pieces that are not numbers
        {"2025-03-x8", false},
        {"2025-03", false},
        {"2025-03-08-01", false},
        {"", false},
        {"weekend", false},
        {"2025-02-30", false},
        {"2025-13-01", false},
        {"2025-00-08", false},
        {"99999999999999999999-03-08", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ReportSummary::isWeekend(c.key, utc), c.weekend);
    }
}

TEST(ReportSummaryTest, WeekWithoutWeekendsKeepsFiveDays) {
    // Saturday the 8th and Sunday the 9th are removed from the seven days and not replaced by
    // earlier ones, so five remain. They are present although there are no records.
    const auto summary = ReportSummary::make({}, ReportRange::week, false, wednesday, utc);
    std::vector<std::string> days;
    for (const DailyStats& day : summary.days) days.push_back(day.day);
    EXPECT_EQ(days, (std::vector<std::string>{"2025-03-06", "2025-03-07", "2025-03-10", "2025-03-11",
                                              "2025-03-12"}));
}

TEST(ReportSummaryTest, GroupsRecordsByDayAndFillsMissingDays) {
    // Two records share the 11th so that merging is exercised: a.com must add up to 2 + 3 = 5, and
    // fields set only in the second must survive.
    DailyStats morning = record("2025-03-11", {{"a.com", 2}}, 100);
    DailyStats evening = record("2025-03-11", {{"a.com", 3}, {"b.com", 1}}, 50);
    evening.tabsClosed = {{"c.com", 4}};
    evening.appsQuit = {{"Game", 2}};
    DailyStats today = record("2025-03-12", {{"b.com", 7}}, 10);
    today.appsQuit = {{"Chat", 2}, {"Game", 1}};
    today.breakSamples = 9;
    today.breakSamplesOnBlocked = {{"a.com", 3}, {"b.com", 4}};
    today.postponements = 1;
    today.postponedMinutes = 10;
    today.pauses = 2;
    today.breaksEndedEarly = 1;
    today.breakSeconds = 20;
    today.pausedSeconds = 30;
    // The 5th is one day before the range begins, so its large counts would stand out in the
    // totals if it were let in.
    const DailyStats outside = record("2025-03-05", {{"z.com", 100}}, 1000);

    // The records are passed out of order, with the two for the 11th apart, so the result must not
    // rely on input order.
    const auto summary =
        ReportSummary::make({morning, outside, today, evening}, ReportRange::week, true, wednesday, utc);

    ASSERT_EQ(summary.days.size(), 7u);
    // A day without records is filled with zero counts, an empty device and a default moment. Such
    // days keep the list and the series at full length.
    EXPECT_EQ(summary.days[0], DailyStats("2025-03-06", "", Moment{}));
    EXPECT_EQ(summary.days[5], *DailyStats::merged(morning, evening));
    EXPECT_EQ(summary.days[6], today);
    EXPECT_EQ(summary.range, ReportRange::week);

    // Sums over the range: connections 2 + 3 + 1 + 7 = 13, and below, apps quit 2 + 2 + 1 = 5 and
    // focus 100 + 50 + 10 = 160. The 100 connections of the 5th are not in it.
    EXPECT_EQ(summary.totalConnections, 13);
    EXPECT_EQ(summary.totalTabs, 4);
    EXPECT_EQ(summary.totalAppsQuit, 5);
    EXPECT_EQ(summary.focusSeconds, 160);
    EXPECT_EQ(summary.breakSeconds, 20);
    EXPECT_EQ(summary.pausedSeconds, 30);
    EXPECT_EQ(summary.postponements, 1);
    EXPECT_EQ(summary.postponedMinutes, 10);
    EXPECT_EQ(summary.pauses, 2);
    EXPECT_EQ(summary.breaksEndedEarly, 1);
    EXPECT_EQ(summary.breakSamples, 9);
    // Each sample stands for 10 seconds: 3 + 4 samples on blocked subjects give 70. breakSamples
    // itself stays a plain count.
    EXPECT_EQ(summary.breakSecondsOnBlocked, 70);

    // Sites are ranked by connections and closed tabs together: 8, 5 and 4. c.com appears although
    // it has tabs only.
    EXPECT_EQ(summary.topSites, (std::vector<SiteTotals>{{"b.com", 8, 0}, {"a.com", 5, 0}, {"c.com", 0, 4}}));
    EXPECT_EQ(summary.topApps, (std::vector<SubjectSeconds>{{"Game", 3}, {"Chat", 2}}));
    // The samples are turned into seconds here too, 4 to 40 and 3 to 30, while the app list above
    // holds plain counts in the same type.
    EXPECT_EQ(summary.breakTimeBySubject, (std::vector<SubjectSeconds>{{"b.com", 40}, {"a.com", 30}}));

    ASSERT_EQ(summary.dailySeries.size(), 7u);
    EXPECT_EQ(summary.dailySeries[0], (DayPoint{"2025-03-06", 0, 0, 0, 0, 0}));
    // After the day come focus, break and paused seconds, then connections and tabs. The 11th has
    // 100 + 50 focus seconds and 2 + 3 + 1 connections.
    EXPECT_EQ(summary.dailySeries[5], (DayPoint{"2025-03-11", 150, 0, 0, 6, 4}));
    EXPECT_EQ(summary.dailySeries[6], (DayPoint{"2025-03-12", 10, 20, 30, 7, 0}));
}

TEST(ReportSummaryTest, TiesAreOrderedByNameDescending) {
    // With the closed tab added below, b reaches 1 + 1 = 2 and ties with a. It then comes first by
    // name, though a has more connections.
    DailyStats day = record("2025-03-12", {{"a", 2}, {"b", 1}, {"c", 3}});
    day.tabsClosed = {{"b", 1}};
    day.appsQuit = {{"Alpha", 1}, {"Beta", 1}, {"Gamma", 2}};
    day.breakSamplesOnBlocked = {{"x", 1}, {"y", 1}};
    const auto summary = ReportSummary::make({day}, ReportRange::today, true, wednesday, utc);
    EXPECT_EQ(summary.topSites, (std::vector<SiteTotals>{{"c", 3, 0}, {"b", 1, 1}, {"a", 2, 0}}));
    EXPECT_EQ(summary.topApps, (std::vector<SubjectSeconds>{{"Gamma", 2}, {"Beta", 1}, {"Alpha", 1}}));
    EXPECT_EQ(summary.breakTimeBySubject, (std::vector<SubjectSeconds>{{"y", 10}, {"x", 10}}));
}

TEST(ReportSummaryTest, IsEmpty) {
    DailyStats onlyMinutes = record("2025-03-12");
    // Postponed minutes alone do not make a report non-empty, as the second case shows.
    onlyMinutes.postponedMinutes = 5;
    struct Case {
        const char* name;
        std::vector<DailyStats> stats;
        ReportRange range;
        bool includeWeekends;
        Moment ending;
        bool empty;
    };
    // In the last case the only day asked for is Saturday the 8th and weekends are excluded, so no
    // day is left and its 5 focus seconds do not count.
    const Case cases[] = {
        {"no files", {}, ReportRange::week, true, wednesday, true},
        {"only postponed minutes", {onlyMinutes}, ReportRange::week, true, wednesday, true},
        {"focus on one day", {record("2025-03-10", {}, 5)}, ReportRange::week, true, wednesday, false},
        {"focus outside the range", {record("2025-03-01", {}, 5)}, ReportRange::week, true, wednesday, true},
        {"no days at all",
         {record("2025-03-08", {}, 5)},
         ReportRange::today,
         false,
         utc.moment(2025, 3, 8, 9, 0),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReportSummary::make(c.stats, c.range, c.includeWeekends, c.ending, utc).isEmpty(), c.empty);
    }
}

TEST(ReportSummaryTest, BlockedBreakShare) {
    struct Case {
        int64_t samples;
        DailyStats::Counts onBlocked;
        std::optional<double> share;
    };
    // The share is blocked samples over all samples: 7 of 14 is 0.5. Zero or negative sample
    // counts give no value, which differs from the 0.0 of a break with nothing blocked.
    const Case cases[] = {
        {5, {{"a", 3}, {"b", 4}}, 1.0},  // 7 of 5 is capped
        {14, {{"a", 3}, {"b", 4}}, 0.5}, {7, {{"a", 7}}, 1.0},           {4, {}, 0.0},
        {0, {{"a", 3}}, std::nullopt},   {-2, {{"a", 3}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        DailyStats day = record("2025-03-12");
        day.breakSamples = c.samples;
        day.breakSamplesOnBlocked = c.onBlocked;
        EXPECT_EQ(ReportSummary::make({day}, ReportRange::today, true, wednesday, utc).blockedBreakShare(),
                  c.share);
    }
}

TEST(ReportSummaryTest, ConnectionsPerDayBySite) {
    const std::vector<DailyStats> threeSites = {record("2025-03-11", {{"a", 5}, {"b", 4}}),
                                                record("2025-03-12", {{"c", 3}})};
    std::vector<DailyStats> fourSites = threeSites;
    // The fourth site has the smallest total, 1 against 5, 4 and 3, so it is the one left over
    // when the top three are taken.
    fourSites[1].blockedConnections["d"] = 1;
    const auto three = ReportSummary::make(threeSites, ReportRange::week, true, wednesday, utc);
    const auto four = ReportSummary::make(fourSites, ReportRange::week, true, wednesday, utc);

    struct Case {
        const char* name;
        const ReportSummary& summary;
        size_t top;
        std::vector<SiteDayPoint> lastTwoDays;
        size_t pointsPerDay;
    };
    // The top sites are chosen over the whole range, then each gets a point on each day, even at
    // 0. The remaining sites are summed per day under the given label: with top 1 the 12th has c 3
    // + d 1 = 4, and with top 0 the 11th has 5 + 4 = 9. The label appears only when sites are left
    // over.
    const Case cases[] = {
        {"three sites, top 3: no other",
         three,
         3,
         {{"2025-03-11", "a", 5},
          {"2025-03-11", "b", 4},
          {"2025-03-11", "c", 0},
          {"2025-03-12", "a", 0},
          {"2025-03-12", "b", 0},
          {"2025-03-12", "c", 3}},
         3},
        {"four sites, top 3: other holds the rest, even 0",
         four,
         3,
         {{"2025-03-11", "a", 5},
          {"2025-03-11", "b", 4},
          {"2025-03-11", "c", 0},
          {"2025-03-11", "Other", 0},
          {"2025-03-12", "a", 0},
          {"2025-03-12", "b", 0},
          {"2025-03-12", "c", 3},
          {"2025-03-12", "Other", 1}},
         4},
        {"four sites, top 1",
         four,
         1,
         {{"2025-03-11", "a", 5},
          {"2025-03-11", "Other", 4},
          {"2025-03-12", "a", 0},
          {"2025-03-12", "Other", 4}},
         2},
        {"top 0: everything is other", four, 0, {{"2025-03-11", "Other", 9}, {"2025-03-12", "Other", 4}}, 1},
        {"more than there are",
         three,
         10,
         {{"2025-03-11", "a", 5},
          {"2025-03-11", "b", 4},
          {"2025-03-11", "c", 0},
          {"2025-03-12", "a", 0},
          {"2025-03-12", "b", 0},
          {"2025-03-12", "c", 3}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto points = c.summary.connectionsPerDayBySite(c.top, "Other");
        // Checked before the tail is cut off below, because stepping back from the end needs that
        // many points. Three sites over seven days give 21.
        ASSERT_EQ(points.size(), 7 * c.pointsPerDay);
        EXPECT_EQ(points.front().day, "2025-03-06");
        EXPECT_EQ(std::vector<SiteDayPoint>(points.end() - ptrdiff_t(c.lastTwoDays.size()), points.end()),
                  c.lastTwoDays);
    }
    EXPECT_EQ((SiteDayPoint{"2025-03-11", "a", 5}).id(), "2025-03-11|a");

    const auto none = ReportSummary::make({}, ReportRange::week, true, wednesday, utc);
    // Days alone give no points: with no site in the range even the label for the rest is missing.
    EXPECT_TRUE(none.connectionsPerDayBySite(3, "Other").empty());
}

}  // namespace
}  // namespace vantry
