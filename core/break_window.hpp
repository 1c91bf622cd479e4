#pragma once

// A break that recurs on chosen weekdays: a start and an end time of day ("09:30")
// and an optional list of weekday numbers (1 = Sunday ... 7 = Saturday). An end
// at or before the start runs past midnight; equal times mean a whole day.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hashing.hpp"
#include "core/json_coding.hpp"
#include "core/uuid.hpp"

namespace vantry {

struct BreakWindow {
    Uuid id = Uuid::random();
    std::optional<std::string> name;
    std::string start;
    std::string end;
    std::optional<std::vector<int64_t>> days;

    // The minute of the day (0 to 1439) of an "hours:minutes" text, or nothing.
    static std::optional<int> minutes(std::string_view text);

    std::optional<int> startMinutes() const { return minutes(start); }
    std::optional<int> endMinutes() const { return minutes(end); }
    bool isValid() const { return startMinutes().has_value() && endMinutes().has_value(); }
    // Minutes from start to end, across midnight when the end is not after the
    // start (equal times give 1440); nothing when either time does not parse.
    std::optional<int> durationMinutes() const;
    // The trimmed name, or "Break".
    std::string displayName() const;
    // Every day when `days` is absent or empty; otherwise whether it lists the weekday.
    bool applies(int64_t onWeekday) const;

    // "id" missing or null gives a fresh random id; "start" and "end" are required.
    static BreakWindow decode(const json::Json& value);
    json::Json encode() const;

    bool operator==(const BreakWindow&) const = default;
};

}  // namespace vantry

template <>
struct std::hash<vantry::BreakWindow> {
    size_t operator()(const vantry::BreakWindow& window) const noexcept {
        return vantry::hashFields(window.id, window.name, window.start, window.end, window.days);
    }
};
