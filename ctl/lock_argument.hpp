#pragma once

// A lock's end as a person types it on the command line: a time of day (HH:MM, its next
// occurrence: today while it is still ahead, otherwise tomorrow), or a length (3h, 90m,
// 1h30m, 2d; a bare number counts minutes, so 1h30 is 1h30m).

#include <cstdint>
#include <string_view>

#include "core/calendar.hpp"
#include "core/moment.hpp"

namespace vantry::ctl {

// The minutes a length names; throws std::invalid_argument with a message for the person
// when it does not parse or names no time.
int64_t parseLockLength(std::string_view text);

// The next moment after `now` at the time of day `text` in `calendar`; throws
// std::invalid_argument when it is not HH:MM.
Moment nextTimeOfDay(std::string_view text, Moment now, const Calendar& calendar);

}  // namespace vantry::ctl
