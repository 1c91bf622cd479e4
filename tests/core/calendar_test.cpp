#include "core/calendar.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

Moment utc(const char* text) { return *parseISO8601(text); }

TEST(CalendarTest, LocalTimesAcrossTheSpringForwardGap) {
    const Calendar newYork = Calendar::named("America/New_York");
    // 2025-03-09: 02:00 EST jumps to 03:00 EDT; 02:30 does not exist and moves forward by the gap.
    EXPECT_EQ(newYork.moment(2025, 3, 9, 1, 30), utc("2025-03-09T06:30:00Z"));
    EXPECT_EQ(newYork.moment(2025, 3, 9, 2, 30), utc("2025-03-09T07:30:00Z"));
    EXPECT_EQ(newYork.moment(2025, 3, 9, 3, 30), utc("2025-03-09T07:30:00Z"));
    // 2025-11-02: 01:30 happens twice; the earlier (EDT) one is taken.
    EXPECT_EQ(newYork.moment(2025, 11, 2, 1, 30), utc("2025-11-02T05:30:00Z"));
    // Moving by calendar days keeps the wall-clock time across the change.
    EXPECT_EQ(newYork.addingDays(utc("2025-03-08T14:00:00Z"), 1), utc("2025-03-09T13:00:00Z"));
    EXPECT_EQ(Calendar::addingMinutes(utc("2025-03-09T06:30:00Z"), 60), utc("2025-03-09T07:30:00Z"));
}

TEST(CalendarTest, DayWithoutMidnightStartsAtItsFirstMoment) {
    // Sao Paulo moved its clocks from 00:00 to 01:00 on 2018-11-04.
    const Calendar saoPaulo = Calendar::named("America/Sao_Paulo");
    const Moment noon = utc("2018-11-04T14:00:00Z");
    EXPECT_EQ(saoPaulo.startOfDay(noon), utc("2018-11-04T03:00:00Z"));
    EXPECT_EQ(saoPaulo.dayKey(noon), "2018-11-04");
    EXPECT_EQ(saoPaulo.components(saoPaulo.startOfDay(noon)).hour, 1);
}

TEST(CalendarTest, DayKeysWeekdaysAndNormalisedComponents) {
    const Calendar utcCalendar = Calendar::named("Etc/UTC");
    EXPECT_EQ(utcCalendar.dayKey(utc("0999-01-02T00:00:00Z")), "0999-01-02");
    EXPECT_EQ(utcCalendar.dayKey(utc("2025-03-04T23:59:59Z")), "2025-03-04");
    EXPECT_EQ(utcCalendar.weekday(utc("2025-03-09T12:00:00Z")), 1);  // a Sunday
    EXPECT_EQ(utcCalendar.weekday(utc("2025-03-08T12:00:00Z")), 7);  // a Saturday
    EXPECT_EQ(utcCalendar.moment(2025, 2, 29, 0, 0), utc("2025-03-01T00:00:00Z"));
    EXPECT_EQ(utcCalendar.moment(2025, 3, 4, 0, 1500), utc("2025-03-05T01:00:00Z"));
    const Calendar tokyo = Calendar::named("Asia/Tokyo");
    EXPECT_EQ(tokyo.dayKey(utc("2025-03-04T20:00:00Z")), "2025-03-05");
    EXPECT_THROW(Calendar::named("Nowhere/Atlantis"), std::runtime_error);
}

}  // namespace
}  // namespace vantry
