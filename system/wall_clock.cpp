/*
 * Reads the system clock and cuts the reading to whole microseconds.
 */
#include "system/wall_clock.hpp"

#include <chrono>

namespace vantry {

Moment wallClockNow() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

}  // namespace vantry
