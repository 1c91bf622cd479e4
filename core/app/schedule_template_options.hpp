#pragma once

// The options a user picks for a ready-made schedule: a time range (minutes
// after midnight), the weekdays it applies to, and whether the time outside the
// range becomes break time.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/json_coding.hpp"

namespace vantry {

struct ScheduleTemplateOptions {
    // Start of the range, in minutes after midnight.
    int64_t rangeStart = 0;
    // End of the range; at or before the start the range runs past midnight, and
    // equal values mean a whole day.
    int64_t rangeEnd = 0;
    // The selected weekdays (1 = Sunday ... 7 = Saturday); absent means every day.
    std::optional<std::vector<int64_t>> days;
    // The time outside the range, and the unselected days, become break time.
    bool freeOutsideRange = false;

    // Monday to Friday.
    static std::vector<int64_t> weekdays() { return {2, 3, 4, 5, 6}; }

    bool wrapsMidnight() const { return rangeStart >= rangeEnd; }
    // The listed days within 1 to 7, ascending (duplicates stay); 1 to 7 when
    // `days` is absent or empty.
    std::vector<int64_t> selectedDays() const;
    // The days 1 to 7 not selected, ascending.
    std::vector<int64_t> daysOff() const;

    // {"rangeStart", "rangeEnd", "days" (only when present), "freeOutsideRange"}.
    json::Json encode() const;

    bool operator==(const ScheduleTemplateOptions&) const = default;
};

}  // namespace vantry
