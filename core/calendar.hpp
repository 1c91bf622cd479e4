#pragma once

// Calendar arithmetic in one time zone. Schedule and statistics code never reads
// the clock or the machine's zone itself: it takes a Calendar and a moment.
//
// Wall-clock times that do not exist (a daylight-saving gap) move forward by the
// gap; ambiguous ones (the repeated hour) take the earlier moment; a day whose
// midnight does not exist starts at its first existing moment.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/moment.hpp"

namespace date {
class time_zone;
}

namespace vantry {

class Calendar {
  public:
    struct Components {
        int year = 0;
        unsigned month = 1;
        unsigned day = 1;
        int hour = 0;
        int minute = 0;
        int second = 0;
        int weekday = 1;  // 1 = Sunday ... 7 = Saturday
    };

    explicit Calendar(const date::time_zone* zone);

    // The machine's zone (UTC when it cannot be determined).
    static Calendar current();
    // A zone by its IANA name; throws std::runtime_error when unknown.
    static Calendar named(std::string_view name);

    const date::time_zone* zone() const { return _zone; }
    std::string zoneName() const;

    // Local components of a moment.
    Components components(Moment moment) const;
    // "%04d-%02d-%02d" of the local day.
    std::string dayKey(Moment moment) const;
    // "HH:MM" of the local time of day.
    std::string clockTime(Moment moment) const;
    // First moment of the local day holding `moment`.
    Moment startOfDay(Moment moment) const;
    // The same wall-clock time `days` calendar days later (or earlier).
    Moment addingDays(Moment moment, int64_t days) const;
    // 1 = Sunday ... 7 = Saturday.
    int weekday(Moment moment) const;
    // The moment of a local wall-clock time (resolved as described above).
    // Day and time may overflow their ranges (day 32, minute 1500) and are normalised.
    Moment moment(int year, unsigned month, unsigned day, int hour, int minute, int second = 0) const;

    // Elapsed-time arithmetic: minutes are 60 seconds whatever the calendar says.
    static Moment addingMinutes(Moment moment, int64_t minutes);

  private:
    const date::time_zone* _zone;
};

}  // namespace vantry
