/*
 * Guards Calendar's steps against leaving the range of Moment. Day steps pass through withinDays,
 * which demands spare room before the calendar is called; minute steps involve no zone, so their
 * exact result is computed with overflow checks.
 */
#include "core/checked_calendar.hpp"

#include <chrono>
#include <limits>

namespace vantry {

namespace {

using Rep = Moment::duration::rep;

// Local times differ from UTC by less than a day; one more day covers a DST step.
constexpr int64_t marginDays = 2;
constexpr int64_t largestDayStep = 1'000'000;

bool withinDays(Moment moment, int64_t days) {
    // Comes first because negating the smallest int64_t below would itself overflow.
    if (days > largestDayStep || days < -largestDayStep) return false;
    const int64_t reach = (days < 0 ? -days : days) + marginDays;
    const auto span = std::chrono::duration_cast<Moment::duration>(std::chrono::days(reach));
    // The limits are moved inwards rather than the moment outwards, which could overflow. Both
    // ends are tested whatever the direction: a step of -3 needs 5 days of room on either side.
    return moment >= Moment::min() + span && moment <= Moment::max() - span;
}

}  // namespace

std::optional<Moment> checkedAddingDays(const Calendar& calendar, Moment moment, int64_t days) {
    if (!withinDays(moment, days)) return std::nullopt;
    return calendar.addingDays(moment, days);
}

std::optional<Moment> checkedStartOfDay(const Calendar& calendar, Moment moment) {
    if (!withinDays(moment, 0)) return std::nullopt;
    return calendar.startOfDay(moment);
}

std::optional<Moment> checkedAddingMinutes(Moment moment, int64_t minutes) {
    constexpr Rep ticksPerMinute =
        std::chrono::duration_cast<Moment::duration>(std::chrono::minutes(1)).count();
    Rep ticks = 0;
    Rep total = 0;
    if (__builtin_mul_overflow(Rep(minutes), ticksPerMinute, &ticks)) return std::nullopt;
    if (__builtin_add_overflow(moment.time_since_epoch().count(), ticks, &total)) return std::nullopt;
    return Moment(Moment::duration(total));
}

int64_t clampedSum(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // A sum can overflow only when both numbers have the same sign, so the sign of `b` tells which
    // end was passed.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace vantry
