#pragma once

// Counts an event at most once per key and clock minute, so that a burst of DNS
// queries for one site, or repeated terminations of one application, count once.
// Only the current and the previous minute are kept.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/moment.hpp"

namespace vantry {

class MinuteDeduper {
  public:
    // Minute number (whole minutes since 1970, rounded toward zero) -> keys counted in it.
    std::map<int64_t, std::set<std::string, std::less<>>> buckets;

    MinuteDeduper() = default;

    // True the first time `key` is seen in the minute of `at`; records it.
    bool shouldCount(std::string_view key, Moment at);

    // The minute number of a moment.
    static int64_t minuteNumber(Moment at);
};

}  // namespace vantry
