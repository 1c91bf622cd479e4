#pragma once

// Prepares the configuration for the platform's Screen Time: the websites to
// restrict as bare domains (at most a fixed number of them), and the break
// windows as a weekly list of intervals per weekday, each at least a minimum
// length and merged where they overlap or touch.

#include <cstdint>
#include <string>
#include <vector>

#include "core/break_window.hpp"
#include "core/stored_config.hpp"

namespace vantry::ScreenTimeImport {

// The most domains handed over.
inline constexpr int64_t domainLimit = 50;
// The shortest interval handed over, in minutes.
inline constexpr int64_t minimumIntervalMinutes = 15;

struct Domains {
    std::vector<std::string> chosen;   // handed over
    std::vector<std::string> dropped;  // left out because of the limit
    bool operator==(const Domains&) const = default;
};

struct Interval {
    int64_t weekday = 1;      // 1 = Sunday ... 7 = Saturday
    int64_t startMinute = 0;  // 0 to 1439 after that weekday's midnight
    int64_t endMinute = 0;    // after the same midnight; beyond 1440 past midnight
    bool extended = false;    // lengthened to the minimum (or merged with one that was)

    int64_t durationMinutes() const { return endMinute - startMinute; }
    bool operator==(const Interval&) const = default;
};

// The blocklist, then the websites of every enabled rule: normalised, without a
// leading "www.", each once in first-seen order; the first `limit` are chosen.
// A negative limit counts as 0.
Domains domains(const StoredConfig& config, int64_t limit = domainLimit);

// One interval per window and listed weekday (every day when none are listed),
// at least `minimumMinutes` long, merged per weekday. Windows whose times do not
// parse, or whose days are all outside 1 to 7, are skipped. Intervals are not
// split at midnight.
std::vector<Interval> breakIntervals(const std::vector<BreakWindow>& windows,
                                     int64_t minimumMinutes = minimumIntervalMinutes);

// Per weekday from 1 to 7, in start order: intervals that overlap or touch
// become one, extended when either was.
std::vector<Interval> merged(const std::vector<Interval>& intervals);

}  // namespace vantry::ScreenTimeImport
