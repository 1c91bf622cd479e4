#pragma once

// The wall clock, read where the programs need the time of day itself: the daemon's
// platform clock and log lines, and vantryctl. The core library never reads it.

#include "core/moment.hpp"

namespace vantry {

Moment wallClockNow();

}  // namespace vantry
