#include "core/minute_deduper.hpp"

namespace vantry {

int64_t MinuteDeduper::minuteNumber(Moment at) {
    // duration_cast truncates toward zero, also before 1970.
    return std::chrono::duration_cast<std::chrono::minutes>(at.time_since_epoch()).count();
}

bool MinuteDeduper::shouldCount(std::string_view key, Moment at) {
    const int64_t minute = minuteNumber(at);
    // Everything older than the previous minute goes; later minutes (a clock
    // that went backwards) stay until the clock passes them again.
    buckets.erase(buckets.begin(), buckets.lower_bound(minute - 1));
    auto& bucket = buckets[minute];
    if (bucket.find(key) != bucket.end()) return false;
    bucket.emplace(key);
    return true;
}

}  // namespace vantry
