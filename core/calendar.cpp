/*
 * Converts between moments and the wall-clock times of one zone. Day arithmetic takes a moment to
 * local time with localTime, works there in whole days, and comes back through resolve, which
 * settles times that a clock change skips or repeats. moment() starts from local parts and needs
 * just the way back, while addingMinutes needs no zone at all. A Calendar borrows its zone pointer
 * and does not free it.
 */
#include "core/calendar.hpp"

#include <date/tz.h>

#include <cstdio>
#include <stdexcept>

namespace vantry {

namespace {

using std::chrono::floor;
using std::chrono::seconds;

// Resolves a local time: a gap moves forward by its length, an ambiguous time takes
// the earlier moment. In both cases the offset in force before the change applies.
Moment resolve(const date::time_zone* zone, date::local_seconds local) {
    // For a skipped or repeated time, `first` describes the zone before the change. With clocks
    // going from 02:00 at UTC-5 to 03:00 at UTC-4, 02:30 becomes 07:30 UTC, which reads 03:30
    // locally.
    const date::local_info info = zone->get_info(local);
    const auto offset = info.first.offset;
    return Moment(std::chrono::duration_cast<Moment::duration>((local - offset).time_since_epoch()));
}

date::local_seconds localTime(const date::time_zone* zone, Moment moment) {
    // Floor, unlike a cast, also rounds down before 1970, where truncation towards zero would land
    // on the following second.
    return zone->to_local(floor<seconds>(moment));
}

}  // namespace

Calendar::Calendar(const date::time_zone* zone) : _zone(zone) {
    if (_zone == nullptr) throw std::invalid_argument("Calendar needs a time zone");
}

Calendar Calendar::current() {
    try {
        return Calendar(date::current_zone());
    } catch (const std::exception&) {
        return Calendar(date::locate_zone("Etc/UTC"));
    }
}

Calendar Calendar::named(std::string_view name) { return Calendar(date::locate_zone(name)); }

std::string Calendar::zoneName() const { return std::string(_zone->name()); }

Calendar::Components Calendar::components(Moment moment) const {
    const date::local_seconds local = localTime(_zone, moment);
    const date::local_days day = floor<date::days>(local);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss<seconds> time{local - day};
    Components result;
    result.year = int(ymd.year());
    result.month = unsigned(ymd.month());
    result.day = unsigned(ymd.day());
    result.hour = static_cast<int>(time.hours().count());
    result.minute = static_cast<int>(time.minutes().count());
    result.second = static_cast<int>(time.seconds().count());
    // c_encoding counts from 0 for Sunday, hence the 1 added.
    result.weekday = static_cast<int>(date::weekday{day}.c_encoding()) + 1;
    return result;
}

std::string Calendar::dayKey(Moment moment) const {
    const Components parts = components(moment);
    char text[32];
    // Zero padding makes keys of four-digit years sort as text in date order.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", parts.year, parts.month, parts.day);
    return text;
}

std::string Calendar::clockTime(Moment moment) const {
    const Components parts = components(moment);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", parts.hour, parts.minute);
    return text;
}

Moment Calendar::startOfDay(Moment moment) const {
    const date::local_days day = floor<date::days>(localTime(_zone, moment));
    // Where clocks jump from 00:00 to 01:00, resolve turns the missing midnight into 01:00.
    return resolve(_zone, date::local_seconds(day));
}

// Steps by calendar days, not by 24 hours. A result moved out of a gap keeps its new clock time
// when stepped again, so a series should be counted from its first moment.
Moment Calendar::addingDays(Moment moment, int64_t days) const {
    const date::local_seconds local = localTime(_zone, moment);
    // Local time holds whole seconds, so the remainder is set aside here and added back after
    // resolving.
    const auto fraction = moment - floor<seconds>(moment);
    return resolve(_zone, local + date::days(days)) + fraction;
}

int Calendar::weekday(Moment moment) const { return components(moment).weekday; }

Moment Calendar::moment(int year, unsigned month, unsigned day, int hour, int minute, int second) const {
    // Normalise the month first, then let days, hours and minutes overflow by addition.
    const date::year_month_day first{date::year{year}, date::month{month}, date::day{1}};
    // sys_days serves merely to count days here; no zone offset is applied until resolve.
    const date::local_days start{date::sys_days(first).time_since_epoch()};
    // Overflow is added in local time: January 32 is 31 days after January 1, so February 1. The
    // cast to a signed type lets day 0 mean the day before the first.
    const date::local_seconds local = date::local_seconds(start) + date::days(int64_t(day) - 1) +
                                      std::chrono::hours(hour) + std::chrono::minutes(minute) +
                                      seconds(second);
    return resolve(_zone, local);
}

Moment Calendar::addingMinutes(Moment moment, int64_t minutes) {
    return moment + std::chrono::minutes(minutes);
}

}  // namespace vantry
