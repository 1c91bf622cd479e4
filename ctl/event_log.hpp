#pragma once

// `vantryctl log`: the daemon's lines that concern the user, from the file it keeps for them
// (VantryPaths::userLogFile) and the one that file replaced, oldest first. Reading apart from
// choosing: the choice is a pure function of the texts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/calendar.hpp"
#include "core/moment.hpp"
#include "ctl/session.hpp"

namespace vantry::ctl::EventLog {

// The moment --since names: "30m", "2h" or "7d" before now, "today" (local midnight), a day
// ("2025-03-04", local midnight) or a moment ("2025-03-04T08:00:00Z"); nothing for anything else.
std::optional<Moment> since(std::string_view text, Moment now, const Calendar& calendar);

// The whole lines of the texts, in order, that carry a time stamp at or after `since` (every
// one without it). A line without a readable time stamp, or cut off, is left out.
std::vector<std::string> lines(const std::vector<std::string>& texts, std::optional<Moment> since);

}  // namespace vantry::ctl::EventLog

namespace vantry::ctl::subcommand {

// Prints the caller's lines (--since: from then on); JSON: {"lines": [...]}.
int eventLog(Session& session);

}  // namespace vantry::ctl::subcommand
