#pragma once

// Per-day changes to single occurrences of break windows, kept in overrides.json:
// a postponement by some minutes, an early end, or both. An occurrence is named by
// its window's id and the day key of the day its times are anchored to.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/calendar.hpp"
#include "core/hashing.hpp"
#include "core/json_coding.hpp"
#include "core/moment.hpp"
#include "core/uuid.hpp"

namespace vantry {

struct BreakOverride {
    Uuid windowID;
    std::string dayKey;
    int64_t delayMinutes = 0;
    std::optional<Moment> endedAt;

    // "windowID", "dayKey" and "delayMinutes" are required; "endedAt" may be missing or null.
    static BreakOverride decode(const json::Json& value);
    // No "endedAt" key when there is no end.
    json::Json encode() const;

    bool operator==(const BreakOverride&) const = default;
};

struct OverrideSheet {
    std::vector<BreakOverride> overrides;

    // "%04d-%02d-%02d" of the moment's local date in the calendar's zone.
    static std::string dayKey(Moment moment, const Calendar& calendar);

    // Adds to the first entry for the occurrence, or appends one. A sum beyond the
    // signed 64-bit range stops at the range's end.
    void addDelay(int64_t minutes, const Uuid& windowID, const std::string& dayKey);
    // Moves the first entry's end to `at` if that is earlier (or sets it), or appends one.
    void endOccurrence(const Uuid& windowID, const std::string& dayKey, Moment at);
    // Drops entries whose day key sorts before the key of the same clock time one
    // calendar day before `now`; the rest keep their order.
    void prune(Moment now, const Calendar& calendar);

    // Throws std::system_error when unreadable, DecodeError when not a sheet.
    static OverrideSheet load(const std::filesystem::path& file);
    // Atomic write, mode 0644. Throws std::system_error on failure.
    void write(const std::filesystem::path& file) const;

    // A missing or null "overrides" gives an empty sheet; one bad entry fails it.
    static OverrideSheet decode(const json::Json& value);
    json::Json encode() const;

    bool operator==(const OverrideSheet&) const = default;
};

}  // namespace vantry

template <>
struct std::hash<vantry::BreakOverride> {
    size_t operator()(const vantry::BreakOverride& entry) const noexcept {
        const std::optional<int64_t> ended =
            entry.endedAt ? std::optional<int64_t>(entry.endedAt->time_since_epoch().count()) : std::nullopt;
        return vantry::hashFields(entry.windowID, entry.dayKey, entry.delayMinutes, ended);
    }
};
