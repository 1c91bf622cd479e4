#pragma once

// The period a statistics report covers: today, the last 7 days or the last 30.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/calendar.hpp"
#include "core/moment.hpp"

namespace vantry {

enum class ReportRange { today, week, month };

// Every range, in order.
inline constexpr std::array<ReportRange, 3> allReportRanges{ReportRange::today, ReportRange::week,
                                                            ReportRange::month};

// "today", "week", "month": the range's raw value and its id.
std::string_view rawValue(ReportRange range);
std::optional<ReportRange> reportRange(std::string_view rawValue);

// 1, 7 or 30.
int64_t dayCount(ReportRange range);

// The range's day keys ending with the day of `ending`, oldest first. A day the
// calendar cannot reach is left out.
std::vector<std::string> dayKeys(ReportRange range, Moment ending, const Calendar& calendar);

}  // namespace vantry
