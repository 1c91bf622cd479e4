/*
 * Converts moments to and from seconds held as doubles, file-system time stamps and text. Finer or
 * fractional input is cut to microseconds toward zero, while the two formatters round down to the
 * whole second. The parser checks the place and digits of its fields before it turns them into
 * numbers, then their ranges, and only then does calendar arithmetic, so malformed text gives no
 * value.
 */
#include "core/moment.hpp"

#include <date/date.h>

#include <cmath>
#include <cstdio>

namespace vantry {

namespace {

using std::chrono::floor;
using std::chrono::seconds;

bool allDigits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    // Without this test empty text would pass, since the loop has nothing to refuse.
    return !text.empty();
}

// Checks neither digits nor overflow: the parser passes only two to four characters that allDigits
// has accepted.
int number(std::string_view text) {
    int value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

}  // namespace

Moment momentFromSeconds(double secondsSinceEpoch) {
    return Moment(std::chrono::duration_cast<Moment::duration>(Seconds(secondsSinceEpoch)));
}

Moment momentFromTimespec(const struct timespec& time) {
    return Moment(std::chrono::duration_cast<Moment::duration>(std::chrono::seconds(time.tv_sec) +
                                                               std::chrono::nanoseconds(time.tv_nsec)));
}

double secondsSinceEpoch(Moment moment) {
    return std::chrono::duration_cast<Seconds>(moment.time_since_epoch()).count();
}

double secondsBetween(Moment from, Moment to) {
    return std::chrono::duration_cast<Seconds>(to - from).count();
}

Moment adding(Moment moment, double secondsToAdd) {
    return moment + std::chrono::duration_cast<Moment::duration>(Seconds(secondsToAdd));
}

std::string formatISO8601(Moment moment) {
    // Rounding down matters before 1970: half a second before the epoch prints as
    // 1969-12-31T23:59:59Z, where a cast toward zero would give 1970-01-01T00:00:00Z.
    return date::format("%Y-%m-%dT%H:%M:%SZ", floor<seconds>(moment));
}

std::optional<Moment> parseISO8601(std::string_view text) {
    // yyyy-mm-ddThh:mm:ss followed by Z or ±hh:mm, nothing else.
    if (text.size() < 20) return std::nullopt;
    // The length check above keeps these pieces and the separators tested below in range; 20
    // characters is the shortest form, the one ending in Z.
    const std::string_view y = text.substr(0, 4), mo = text.substr(5, 2), d = text.substr(8, 2),
                           h = text.substr(11, 2), mi = text.substr(14, 2), s = text.substr(17, 2);
    if (!allDigits(y) || !allDigits(mo) || !allDigits(d) || !allDigits(h) || !allDigits(mi) ||
        !allDigits(s) || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    int offsetMinutes = 0;
    const std::string_view zone = text.substr(19);
    if (zone == "Z") {
        offsetMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':' &&
               allDigits(zone.substr(1, 2)) && allDigits(zone.substr(4, 2))) {
        // The offset in minutes without its sign: "+05:30" gives 5 * 60 + 30 = 330, and "-05:30"
        // becomes -330 below.
        const int magnitude = number(zone.substr(1, 2)) * 60 + number(zone.substr(4, 2));
        if (number(zone.substr(1, 2)) > 23 || number(zone.substr(4, 2)) > 59) return std::nullopt;
        offsetMinutes = zone[0] == '+' ? magnitude : -magnitude;
    } else {
        return std::nullopt;
    }
    const date::year_month_day ymd{date::year{number(y)}, date::month{static_cast<unsigned>(number(mo))},
                                   date::day{static_cast<unsigned>(number(d))}};
    // ok() refuses days the month does not have, such as 2025-02-30. Second 60 is let through for
    // leap seconds and carries over in the sum below: 23:59:60 becomes 00:00:00 of the next day.
    if (!ymd.ok() || number(h) > 23 || number(mi) > 59 || number(s) > 60) return std::nullopt;
    // Subtracting the offset leads from local time to UTC: 10:00:00+01:00 becomes 09:00:00Z.
    const auto local = date::sys_days(ymd) + std::chrono::hours(number(h)) +
                       std::chrono::minutes(number(mi)) + std::chrono::seconds(number(s)) -
                       std::chrono::minutes(offsetMinutes);
    return Moment(std::chrono::duration_cast<Moment::duration>(local.time_since_epoch()));
}

std::string dateDescription(Moment moment) {
    return date::format("%Y-%m-%d %H:%M:%S +0000", floor<seconds>(moment));
}

}  // namespace vantry
