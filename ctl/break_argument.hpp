#pragma once

// Break windows as a person types them on the command line:
//   HH:MM-HH:MM[@DAYS][=NAME]
// DAYS is a comma-separated list of weekday names (mon, tue, ...) or ranges of
// them (mon-fri, sat-sun, fri-mon wraps past Sunday); NAME is the rest of the text.
//   12:00-13:00               every day
//   12:00-13:00@mon-fri=Lunch  Monday to Friday, named Lunch
//   22:00-07:00@fri,sat        across midnight on Friday and Saturday nights

#include <string>
#include <string_view>
#include <vector>

#include "core/break_window.hpp"

namespace vantry::ctl {

// The window a text describes; throws std::invalid_argument with a message for
// the person when it does not parse.
BreakWindow parseBreakArgument(std::string_view text);

// The windows of the texts, in order; throws UsageError with the message of the first that
// does not parse.
std::vector<BreakWindow> breakArguments(const std::vector<std::string>& texts);

// The weekday numbers (1 = Sunday ... 7 = Saturday) of a DAYS text, ascending and
// distinct; throws std::invalid_argument when a name is unknown.
std::vector<int64_t> parseDays(std::string_view text);

}  // namespace vantry::ctl
