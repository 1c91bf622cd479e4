#pragma once

// Time since boot that runs on through sleep but not with changes of the wall clock; the boot's identity;
// whether the kernel holds the wall clock synchronised. None fails: an unreadable boot id is empty, an
// unknown state unsynchronised.

#include <string>

#include "core/moment.hpp"

namespace vantry {

class BootClock {
  public:
    virtual ~BootClock() = default;
    // Seconds since boot, sleep included (Linux: CLOCK_BOOTTIME; macOS: the continuous clock).
    virtual Seconds sinceBoot() const = 0;
    // Names this boot; another boot has another id.
    virtual std::string bootID() const = 0;
    // The kernel reports the wall clock synchronised by a time service.
    virtual bool wallClockSynchronised() const = 0;
};

}  // namespace vantry
