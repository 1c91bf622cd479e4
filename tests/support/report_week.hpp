#pragma once

// The week of statistics the report tests read, text and picture alike: the week ending on
// Wednesday, 12 March 2025 (UTC), runs from Thursday the 6th. Monday holds two hours, half of it
// on a break; Tuesday has no record at all; Wednesday, the longest day, four hours with a pause;
// a record of another month is there to be left out.

#include <vector>

#include "core/calendar.hpp"
#include "core/daily_stats.hpp"

namespace vantry::testing {

inline Moment reportWeekEnding(const Calendar& calendar) { return calendar.moment(2025, 3, 12, 15, 0); }

inline std::vector<DailyStats> reportWeek() {
    DailyStats monday("2025-03-10", "device", Moment{});
    monday.focusSeconds = 3600;
    monday.breakSeconds = 3600;
    monday.blockedConnections = {{"news.example", 3}, {"video.example", 5}};
    monday.appsQuit = {{"Game", 2}};
    monday.postponements = 1;
    monday.postponedMinutes = 10;
    DailyStats wednesday("2025-03-12", "device", Moment{});
    wednesday.focusSeconds = 3 * 3600;
    wednesday.breakSeconds = 1800;
    wednesday.pausedSeconds = 1800;
    wednesday.blockedConnections = {{"news.example", 4}, {"social.example", 1}};
    wednesday.tabsClosed = {{"social.example", 2}};
    wednesday.appsQuit = {{"Chat", 4}, {"Game", 1}};
    wednesday.pauses = 2;
    wednesday.breakSamples = 60;
    wednesday.breakSamplesOnBlocked = {{"video.example", 30}};
    return {monday, wednesday, DailyStats("2025-01-01", "device", Moment{})};
}

}  // namespace vantry::testing
