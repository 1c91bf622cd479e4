#pragma once

#include <time.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vantry {

// A point in time, to the microsecond (which spans years 0 to 9999 and beyond;
// nanoseconds would not reach before 1678). Stored records keep whole seconds.
using Moment = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

using Seconds = std::chrono::duration<double>;

// Builds a moment from seconds since 1970 (fractions allowed).
Moment momentFromSeconds(double secondsSinceEpoch);
// A file-system time stamp (seconds and nanoseconds since 1970).
Moment momentFromTimespec(const struct timespec& time);
// Seconds since 1970 as a double.
double secondsSinceEpoch(Moment moment);
// Elapsed seconds from `from` to `to` (negative when `to` is earlier).
double secondsBetween(Moment from, Moment to);
// Adds (possibly fractional) seconds.
Moment adding(Moment moment, double seconds);

// "2025-03-04T08:15:30Z": UTC, whole seconds (a fraction is dropped).
std::string formatISO8601(Moment moment);
// Reads the form above; also accepts a numeric offset ("+01:00") instead of Z.
// A fraction of a second, or anything else, gives no value.
std::optional<Moment> parseISO8601(std::string_view text);

// "2025-03-04 08:15:30 +0000": how moments appear in log lines and the status report.
std::string dateDescription(Moment moment);

}  // namespace vantry
