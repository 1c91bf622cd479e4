#pragma once

// The statistics report as vantryctl shows it: a text for a person at a terminal
// (totals, a bar chart of each day's time, the most blocked sites and the
// applications quit most often) and a JSON form with the same figures for scripts.

#include <cstddef>
#include <string>

#include "core/app/report_labels.hpp"
#include "core/app/report_summary.hpp"
#include "core/calendar.hpp"
#include "core/json_coding.hpp"

namespace vantry::ctl {

// Columns of the longest day's bar in the chart; the other days are scaled to it.
inline constexpr size_t reportBarWidth = 40;

// Plain ASCII apart from the names it lists, no colours. The calendar gives the
// weekday of each reported day.
std::string reportText(const ReportSummary& summary, const Calendar& calendar);

// {"range", "days" (day keys), "isEmpty", "totals", "dailySeries", "topSites", "topApps"}.
// The totals carry the summary's own names; "blockedBreakShare" is there only when known.
// Each application comes with "timesQuit": the minutes in which it was quit.
json::Json reportJson(const ReportSummary& summary);

}  // namespace vantry::ctl
