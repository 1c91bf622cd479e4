#pragma once

// The ready-made schedules and break windows as vantryctl shows them: a text for
// people and a JSON form for scripts.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/break_window.hpp"
#include "core/json_coding.hpp"

namespace vantry::ctl {

// The catalogue of ready-made schedules, in catalogue order: id, name, tagline,
// the default range with what it means, the default days, and the break windows
// the defaults generate.
std::string templatesText();
// The same for scripts: one object per template, windows in their stored form.
json::Json templatesJson();

// One line per window: "Mon–Fri 12:00–13:00 Lunch". A window past midnight says
// "(next day)", one of equal times "(24 hours)"; a window without a name is a "Break".
std::string windowText(const BreakWindow& window);

// Weekday numbers (1 = Sunday ... 7 = Saturday) as a person reads them:
// "Every day" when absent, empty or complete; otherwise runs of days in the
// order of a week that starts on Monday, three or more days as "Mon–Fri" (a run
// may wrap past Sunday: "Sat–Mon"), shorter ones listed ("Sat, Sun"). Numbers
// outside 1 to 7 name no day; a list of only such numbers is "No day".
std::string daysText(const std::optional<std::vector<int64_t>>& days);

}  // namespace vantry::ctl
