/*
 * Passes time reads on to wallClockNow and blocks the calling thread only for durations above
 * zero.
 */
#include "daemon/platform/linux/system_clock.hpp"

#include <thread>

#include "system/wall_clock.hpp"

namespace vantry {

Moment SystemClock::now() const { return wallClockNow(); }

void SystemClock::sleep(Seconds duration) {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

}  // namespace vantry
