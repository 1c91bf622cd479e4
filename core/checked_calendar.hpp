#pragma once

// Calendar steps that report, instead of overflowing, when the result would fall
// outside the range a Moment can hold (hand-edited files can ask for such steps).

#include <cstdint>
#include <optional>

#include "core/calendar.hpp"
#include "core/moment.hpp"

namespace vantry {

// calendar.addingDays(moment, days), or nothing when it cannot be represented.
std::optional<Moment> checkedAddingDays(const Calendar& calendar, Moment moment, int64_t days);
// calendar.startOfDay(moment), or nothing when it cannot be represented.
std::optional<Moment> checkedStartOfDay(const Calendar& calendar, Moment moment);
// Calendar::addingMinutes(moment, minutes), or nothing when it cannot be represented.
std::optional<Moment> checkedAddingMinutes(Moment moment, int64_t minutes);

// a + b, stopping at the ends of the signed 64-bit range instead of wrapping.
int64_t clampedSum(int64_t a, int64_t b);

}  // namespace vantry
