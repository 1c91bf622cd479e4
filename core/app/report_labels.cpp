#include "core/app/report_labels.hpp"

#include <array>
#include <cmath>
#include <cstdio>

#include "core/checked_calendar.hpp"

namespace vantry {

std::string durationText(int64_t seconds) {
    // The magnitude in unsigned arithmetic, so that the most negative value has one.
    const uint64_t magnitude = seconds < 0 ? 0 - uint64_t(seconds) : uint64_t(seconds);
    const uint64_t minutes = magnitude / 60;
    char text[48];
    if (minutes < 60) {
        std::snprintf(text, sizeof text, "%llum", static_cast<unsigned long long>(minutes));
    } else {
        std::snprintf(text, sizeof text, "%lluh %02llum", static_cast<unsigned long long>(minutes / 60),
                      static_cast<unsigned long long>(minutes % 60));
    }
    return (seconds < 0 && minutes > 0 ? "-" : "") + std::string(text);
}

std::string_view weekdayShortName(int64_t weekday) {
    static constexpr std::array<std::string_view, 7> names{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    if (weekday < 1 || weekday > 7) return "?";
    return names[size_t(weekday - 1)];
}

std::optional<std::string_view> weekdayOfDay(std::string_view dayKey, const Calendar& calendar) {
    if (dayKey.size() != 10 || dayKey[4] != '-' || dayKey[7] != '-') return std::nullopt;
    int numbers[3] = {0, 0, 0};
    const size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (size_t part = 0; part < 3; ++part) {
        for (size_t i = starts[part]; i < starts[part] + lengths[part]; ++i) {
            if (dayKey[i] < '0' || dayKey[i] > '9') return std::nullopt;
            numbers[part] = numbers[part] * 10 + (dayKey[i] - '0');
        }
    }
    if (numbers[1] < 1 || numbers[1] > 12 || numbers[2] < 1 || numbers[2] > 31) return std::nullopt;
    const Calendar::Components parts =
        calendar.components(calendar.moment(numbers[0], unsigned(numbers[1]), unsigned(numbers[2]), 12, 0));
    // The calendar rolls 30 February over into March; such a key names no date.
    if (parts.month != unsigned(numbers[1]) || parts.day != unsigned(numbers[2])) return std::nullopt;
    return weekdayShortName(parts.weekday);
}

std::string dayWithWeekday(const std::string& dayKey, const Calendar& calendar) {
    const auto weekday = weekdayOfDay(dayKey, calendar);
    return weekday ? dayKey + " (" + std::string(*weekday) + ")" : dayKey;
}

std::string reportTitle(const ReportSummary& summary, const Calendar& calendar) {
    std::string title = summary.range == ReportRange::today
                            ? "Report for today"
                            : "Report for the last " + std::to_string(dayCount(summary.range)) + " days";
    if (summary.days.empty()) return title;
    title += ": " + dayWithWeekday(summary.days.front().day, calendar);
    if (summary.days.size() > 1) title += " to " + dayWithWeekday(summary.days.back().day, calendar);
    // Weekends left out show as fewer days than the range holds.
    if (int64_t(summary.days.size()) != dayCount(summary.range)) {
        title += ", " + std::to_string(summary.days.size()) + " of " +
                 std::to_string(dayCount(summary.range)) + " days";
    }
    return title;
}

std::vector<std::pair<std::string, std::string>> reportTotals(const ReportSummary& summary) {
    std::vector<std::pair<std::string, std::string>> rows = {
        {"Focus time", durationText(summary.focusSeconds)},
        {"Break time", durationText(summary.breakSeconds)},
        {"Paused time", durationText(summary.pausedSeconds)},
        {"Blocked connections", std::to_string(summary.totalConnections)},
        {"Tabs closed", std::to_string(summary.totalTabs)},
        {"Applications quit", std::to_string(summary.totalAppsQuit)},
        {"Pauses", std::to_string(summary.pauses)},
        {"Postponements", std::to_string(summary.postponements) + " (" +
                              std::to_string(summary.postponedMinutes) + " minutes added)"},
        {"Breaks ended early", std::to_string(summary.breaksEndedEarly)},
    };
    if (const auto share = summary.blockedBreakShare()) {
        rows.push_back({"Break time on blocked sites", std::to_string(std::lround(*share * 100)) + "% (" +
                                                           durationText(summary.breakSecondsOnBlocked) +
                                                           ")"});
    }
    return rows;
}

int64_t daySeconds(const ReportSummary::DayPoint& point) {
    return clampedSum(clampedSum(point.focusSeconds, point.breakSeconds), point.pausedSeconds);
}

int64_t allowanceMinutes(int64_t seconds) { return clampedSum(seconds, 59) / 60; }

}  // namespace vantry
