/*
 * Remembers the zone in full effect and the latest one still settling, and hands out both until
 * the settling time is over.
 */
#include "daemon/lifecycle/time_zone_watch.hpp"

#include "daemon/base/log.hpp"

namespace vantry {

TimeZoneWatch::Zones TimeZoneWatch::observe(const Calendar& machine, Moment now) {
    if (!_settled) _settled = machine;
    if (_changed && now >= _settlesAt) {
        _settled = _changed;
        _changed.reset();
    }
    const std::string zone = machine.zoneName();
    const std::string latest = (_changed ? *_changed : *_settled).zoneName();
    if (zone != latest) {
        if (zone == _settled->zoneName()) {
            _changed.reset();
            log("time zone changed from " + latest + " back to " + zone + " \u2014 in full effect at once");
        } else {
            // A second change while one settles replaces it and restarts the 24 hours: after A to
            // B to C, A is compared with C and B is dropped.
            _changed = machine;
            _settlesAt = Calendar::addingMinutes(now, settlingMinutes);
            log("time zone changed from " + latest + " to " + zone + " \u2014 it takes full effect at " +
                dateDescription(_settlesAt) + ", until then the stricter of both zones applies");
        }
    }
    return Zones{machine, _changed ? _settled : std::nullopt};
}

}  // namespace vantry
