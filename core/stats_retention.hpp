#pragma once

// Which daily statistics files are old enough to delete, and the day a file name names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/calendar.hpp"
#include "core/moment.hpp"

namespace vantry::StatsRetention {

// Files remain for the current day and this many days before it.
inline constexpr int64_t days = 90;

// Whether `day` (a day key) sorts before the day `days` calendar days before `now`'s day.
bool isExpired(std::string_view day, Moment now, const Calendar& calendar,
               int64_t days = StatsRetention::days);

// The first "dddd-dd-dd" (ASCII digits) in the name, wherever it stands.
std::optional<std::string> dayKey(std::string_view fileName);

}  // namespace vantry::StatsRetention
