#pragma once

// The time zones the schedule is judged in. Changing the machine's zone moves every break, so a
// change may tighten at once but loosen only after a day: for 24 hours of trusted time after a
// change the decision is taken in the new zone and in the zone in force before it, and the
// stricter of both applies. Tick thread only.

#include <optional>

#include "core/calendar.hpp"
#include "core/moment.hpp"

namespace vantry {

class TimeZoneWatch {
  public:
    static constexpr int64_t settlingMinutes = 24 * 60;

    struct Zones {
        Calendar current;                  // the machine's zone
        std::optional<Calendar> previous;  // while a change settles: the zone in force before it
    };

    // Told the machine's zone and the trusted moment once per tick; the zones to decide in. The
    // first zone told is in force at once. Logs a change with the moment it takes full effect.
    Zones observe(const Calendar& machine, Moment now);

  private:
    std::optional<Calendar> _settled;  // in full effect
    std::optional<Calendar> _changed;  // told since, in full effect at _settlesAt
    Moment _settlesAt{};
};

}  // namespace vantry
