#pragma once

// The words and figures a statistics report shows, whatever draws it: the title, the totals,
// durations and weekdays, and the minutes of an allowance. vantryctl's text and the picture of
// the week both take them from here, so the two never disagree on a number.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app/report_summary.hpp"
#include "core/calendar.hpp"

namespace vantry {

// Sites and applications a report lists at most; a line tells how many more there are.
inline constexpr size_t reportTopCount = 10;

// Whole minutes of a span of seconds (a started minute does not count):
// "0m", "45m", "3h 05m". Negative spans keep their sign.
std::string durationText(int64_t seconds);

// "Sun" ... "Sat" for the weekday numbers 1 to 7; "?" for anything else.
std::string_view weekdayShortName(int64_t weekday);

// The weekday's short name of a "YYYY-MM-DD" day key, or nothing when the key names no date.
std::optional<std::string_view> weekdayOfDay(std::string_view dayKey, const Calendar& calendar);

// "2025-03-12 (Wed)"; the key alone when it names no date.
std::string dayWithWeekday(const std::string& dayKey, const Calendar& calendar);

// "Report for the last 7 days: 2025-03-06 (Thu) to 2025-03-12 (Wed)", with ", 5 of 7 days"
// when weekends were left out.
std::string reportTitle(const ReportSummary& summary, const Calendar& calendar);

// The totals as label and value, in the order a report lists them.
std::vector<std::pair<std::string, std::string>> reportTotals(const ReportSummary& summary);

// A day's focus, break and paused seconds together.
int64_t daySeconds(const ReportSummary::DayPoint& point);

// The whole minutes an allowance's seconds show as: a started minute counts, as the status counts
// the minutes left.
int64_t allowanceMinutes(int64_t seconds);

// What a report says in place of everything else when nothing was recorded.
inline constexpr std::string_view emptyReportText = "No statistics were recorded in this period.";

}  // namespace vantry
