#pragma once

// What the daily statistics add up to over a day, a week or a month: totals, the
// most blocked sites, the applications terminated most often, where break time
// went, and one point per day for charts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/report_range.hpp"
#include "core/calendar.hpp"
#include "core/daily_stats.hpp"
#include "core/moment.hpp"

namespace vantry {

struct ReportSummary {
    struct SiteTotals {
        std::string site;
        int64_t connections = 0;
        int64_t tabs = 0;
        const std::string& id() const { return site; }
        bool operator==(const SiteTotals&) const = default;
    };

    struct SubjectSeconds {
        std::string name;
        int64_t seconds = 0;
        const std::string& id() const { return name; }
        bool operator==(const SubjectSeconds&) const = default;
    };

    struct DayPoint {
        std::string day;
        int64_t focusSeconds = 0;
        int64_t breakSeconds = 0;
        int64_t pausedSeconds = 0;
        int64_t connections = 0;
        int64_t tabs = 0;
        const std::string& id() const { return day; }
        bool operator==(const DayPoint&) const = default;
    };

    struct SiteDayPoint {
        std::string day;
        std::string site;
        int64_t connections = 0;
        std::string id() const { return day + "|" + site; }
        bool operator==(const SiteDayPoint&) const = default;
    };

    ReportRange range = ReportRange::today;
    // One record per reported day, oldest first; days without statistics are empty records.
    std::vector<DailyStats> days;
    int64_t totalConnections = 0;
    int64_t totalTabs = 0;
    int64_t totalAppsQuit = 0;
    int64_t focusSeconds = 0;
    int64_t breakSeconds = 0;
    int64_t pausedSeconds = 0;
    int64_t postponements = 0;
    int64_t postponedMinutes = 0;
    int64_t pauses = 0;
    int64_t breaksEndedEarly = 0;
    int64_t breakSamples = 0;
    int64_t breakSecondsOnBlocked = 0;
    // By connections + tabs, most first; equal sums by site, descending.
    std::vector<SiteTotals> topSites;
    // By count, most first; equal counts by name, descending.
    std::vector<SubjectSeconds> topApps;
    // By seconds, most first; equal values by name, descending.
    std::vector<SubjectSeconds> breakTimeBySubject;
    // Seconds spent of each daily allowance, most first; equal values by name, descending.
    std::vector<SubjectSeconds> allowanceTime;
    std::vector<DayPoint> dailySeries;

    // The report over `stats` for the range ending on the day of `ending`. Records
    // of the same day are added together; records of other days are ignored.
    // Without weekends, Saturdays and Sundays are left out of the range.
    static ReportSummary make(const std::vector<DailyStats>& stats, ReportRange range, bool includeWeekends,
                              Moment ending, const Calendar& calendar);

    // Whether a day key names a Saturday or a Sunday; false for a key that is not
    // three dash-separated numbers forming a date.
    static bool isWeekend(std::string_view dayKey, const Calendar& calendar);

    // No days, or none with anything worth showing.
    bool isEmpty() const;

    // The share of break samples spent on blocked sites, 0 to 1; absent without samples.
    std::optional<double> blockedBreakShare() const;

    // Per day, one point for each of the first `top` sites of topSites and, when
    // there are more sites, one point named `other` holding the rest (even when 0).
    std::vector<SiteDayPoint> connectionsPerDayBySite(size_t top, std::string_view other) const;

    bool operator==(const ReportSummary&) const = default;
};

}  // namespace vantry
