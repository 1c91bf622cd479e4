#include "core/schedule_engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "core/allow_list.hpp"
#include "core/hosts_file.hpp"
#include "core/platform_catalog.hpp"

namespace vantry {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// Overrides and sources refer to windows by id, so the tests need distinct, fixed ones. Each text
// is a valid id, which is why the parse result is dereferenced without a check.
const Uuid idA = *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
const Uuid idB = *Uuid::parse("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
const Uuid idC = *Uuid::parse("16FD2706-8BAF-433B-82EB-8C7FADA847DA");

// Times stay as text because reading them is the engine's work, and some tests pass text that
// cannot be read. Days left absent mean every day.
BreakWindow window(const Uuid& id, std::string start, std::string end,
                   std::optional<std::vector<int64_t>> days = std::nullopt,
                   std::optional<std::string> name = std::nullopt) {
    BreakWindow result;
    result.id = id;
    result.start = std::move(start);
    result.end = std::move(end);
    result.days = std::move(days);
    result.name = std::move(name);
    return result;
}

// The interval stores a start and a length, so the end has to be converted. Comparing with such a
// value also checks the name and the order of the sources.
ConcreteBreak dated(Moment start, Moment end, std::string name, std::vector<BreakSource> sources) {
    return ConcreteBreak{DateInterval{start, end - start}, std::move(name), std::move(sources)};
}

// Wednesday 6 March 2024 is the reference day D; UTC unless a test says otherwise.
class ScheduleEngineTest : public ::testing::Test {
  protected:
    const Calendar calendar = Calendar::named("Etc/UTC");

    // March 2024 is fixed here, so the tests give just the day of the month.
    Moment at(unsigned day, int hour, int minute = 0, int second = 0) const {
        return calendar.moment(2024, 3, day, hour, minute, second);
    }
    std::vector<ConcreteBreak> breaksAround(const std::vector<BreakWindow>& windows, Moment around,
                                            const std::vector<BreakOverride>& overrides = {}) const {
        return ScheduleEngine::concreteBreaks(windows, overrides, around, calendar);
    }
    // The one break on day D of a window that occurs every day at noon.
    std::optional<ConcreteBreak> noonBreakToday(const std::vector<BreakOverride>& overrides) const {
        // The search goes by day key, not by start time, because a postponed break keeps the key
        // of the day it was planned for. An occurrence that an override removed leaves nothing to
        // find.
        for (const ConcreteBreak& item : breaksAround({window(idA, "12:00", "12:30")}, at(6, 9), overrides)) {
            if (item.sources.front().dayKey == "2024-03-06") return item;
        }
        return std::nullopt;
    }
};

// An end at or before the start falls on the next day, and the occurrence keeps the key of the day
// it starts on. The days considered run from the one before the reference moment to the one after
// it, so at 03:00 on the 6th the running break is the one keyed to the 5th. Without that earlier
// day it would be missed.
TEST_F(ScheduleEngineTest, WindowAcrossMidnight) {
    const auto breaks = breaksAround({window(idA, "22:00", "06:00")}, at(6, 3));
    const std::vector<ConcreteBreak> expected = {
        dated(at(5, 22), at(6, 6), "Break", {{idA, "2024-03-05"}}),
        dated(at(6, 22), at(7, 6), "Break", {{idA, "2024-03-06"}}),
        dated(at(7, 22), at(8, 6), "Break", {{idA, "2024-03-07"}}),
    };
    EXPECT_EQ(breaks, expected);
}

// Equal start and end times mean a full 24 hours, not an empty window. The occurrences of the 5th,
// 6th and 7th then touch at 08:00 and merge, giving one break from the 5th to the 8th that lists
// all three sources.
TEST_F(ScheduleEngineTest, WholeDayWindowsMergeIntoSeventyTwoHours) {
    const auto breaks = breaksAround({window(idA, "08:00", "08:00", std::nullopt, "All day")}, at(6, 12));
    const std::vector<ConcreteBreak> expected = {
        dated(at(5, 8), at(8, 8), "All day", {{idA, "2024-03-05"}, {idA, "2024-03-06"}, {idA, "2024-03-07"}}),
    };
    EXPECT_EQ(breaks, expected);
    EXPECT_EQ(breaks[0].interval.duration, hours(72));
}

TEST_F(ScheduleEngineTest, WeekdayFilter) {
    struct Case {
        std::string name;
        std::optional<std::vector<int64_t>> days;
        Moment around;
        std::vector<std::string> dayKeys;
    };
    // Days are numbered from 1 for Sunday to 7 for Saturday, so these are Monday to Friday. Around
    // Sunday the 10th, the days considered are the 9th, 10th and 11th, and just Monday the 11th
    // passes the filter.
    const std::vector<int64_t> weekdays{2, 3, 4, 5, 6};
    const Case cases[] = {
        {"weekdays around a Wednesday", weekdays, at(6, 12), {"2024-03-05", "2024-03-06", "2024-03-07"}},
        {"weekdays around a Sunday", weekdays, at(10, 12), {"2024-03-11"}},
        {"weekdays around a Saturday", weekdays, at(9, 12), {"2024-03-08"}},
        {"empty list", std::vector<int64_t>{}, at(10, 12), {"2024-03-09", "2024-03-10", "2024-03-11"}},
        {"no list", std::nullopt, at(10, 12), {"2024-03-09", "2024-03-10", "2024-03-11"}},
        {"only Sunday", std::vector<int64_t>{1}, at(10, 12), {"2024-03-10"}},
        {"values outside 1 to 7", std::vector<int64_t>{0, 8, -1, 15}, at(10, 12), {}},
    };
    // An empty list and no list both mean every day. A list holding nothing but impossible numbers
    // is different: it is not empty and matches no day, so there are no breaks at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> keys;
        for (const ConcreteBreak& item : breaksAround({window(idA, "09:00", "10:00", c.days)}, c.around)) {
            // Stops the test here if the count is wrong, because the next line reads the first
            // source.
            ASSERT_EQ(item.sources.size(), 1u);
            keys.push_back(item.sources[0].dayKey);
        }
        EXPECT_EQ(keys, c.dayKeys);
    }
}

TEST_F(ScheduleEngineTest, MergingAndNames) {
    const std::vector<int64_t> wednesday{4};
    struct Case {
        std::string name;
        std::vector<BreakWindow> windows;
        std::vector<ConcreteBreak> expected;
    };
    // Occurrences are ordered by start, then joined while the next one starts no later than the
    // current end. The joined end is the latest one seen, so a contained window cannot shorten a
    // break: 10:00-12:00 with 10:30-11:00 inside still ends at 12:00. In the chain, 10:00-11:00,
    // 10:45-11:30 and 11:30-13:00 give 10:00-13:00, named Tea after the earliest. On equal starts
    // the configuration order is kept, which settles both the name and the order of the sources.
    const Case cases[] = {
        {"touching",
         {window(idA, "10:00", "11:00", wednesday, "First"),
          window(idB, "11:00", "12:00", wednesday, "Second")},
         {dated(at(6, 10), at(6, 12), "First", {{idA, "2024-03-06"}, {idB, "2024-03-06"}})}},
        {"overlapping",
         {window(idA, "10:00", "11:30", wednesday, "First"),
          window(idB, "11:00", "12:00", wednesday, "Second")},
         {dated(at(6, 10), at(6, 12), "First", {{idA, "2024-03-06"}, {idB, "2024-03-06"}})}},
        {"contained",
         {window(idA, "10:00", "12:00", wednesday, "First"),
          window(idB, "10:30", "11:00", wednesday, "Second")},
         {dated(at(6, 10), at(6, 12), "First", {{idA, "2024-03-06"}, {idB, "2024-03-06"}})}},
        {"listed later but starting earlier",
         {window(idB, "11:00", "12:00", wednesday, "Second"),
          window(idA, "10:00", "11:00", wednesday, "First")},
         {dated(at(6, 10), at(6, 12), "First", {{idA, "2024-03-06"}, {idB, "2024-03-06"}})}},
        {"same start: the first in the configuration names it",
         {window(idB, "10:00", "10:30", wednesday, "Listed first"),
          window(idA, "10:00", "11:00", wednesday, "Other")},
         {dated(at(6, 10), at(6, 11), "Listed first", {{idB, "2024-03-06"}, {idA, "2024-03-06"}})}},
        {"a minute apart",
         {window(idA, "10:00", "11:00", wednesday), window(idB, "11:01", "12:00", wednesday)},
         {dated(at(6, 10), at(6, 11), "Break", {{idA, "2024-03-06"}}),
          dated(at(6, 11, 1), at(6, 12), "Break", {{idB, "2024-03-06"}})}},
        {"three in a chain",
         {window(idC, "11:30", "13:00", wednesday), window(idA, "10:00", "11:00", wednesday, "  Tea\t"),
          window(idB, "10:45", "11:30", wednesday)},
         {dated(at(6, 10), at(6, 13), "Tea",
                {{idA, "2024-03-06"}, {idB, "2024-03-06"}, {idC, "2024-03-06"}})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(breaksAround(c.windows, at(6, 9)), c.expected);
    }
}

TEST_F(ScheduleEngineTest, DisplayNames) {
    struct Case {
        std::optional<std::string> name;
        std::string shown;
    };
    // Spaces and tabs around a name are trimmed first, and an absent name or one that trims to
    // nothing falls back to the default.
    const Case cases[] = {{std::nullopt, "Break"}, {"   ", "Break"}, {"\t Lunch  ", "Lunch"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const auto breaks =
            breaksAround({window(idA, "12:00", "13:00", std::vector<int64_t>{4}, c.name)}, at(6, 9));
        ASSERT_EQ(breaks.size(), 1u);
        EXPECT_EQ(breaks[0].name, c.shown);
    }
}

TEST_F(ScheduleEngineTest, DelayMovesOnlyItsOwnOccurrence) {
    // An override is tied to a window id and a day key together. The delay moves start and end
    // alike, so the break keeps its 30 minutes, and the key still names the planned day.
    const std::vector<BreakOverride> overrides = {{idA, "2024-03-06", 15, std::nullopt}};
    const auto breaks = breaksAround({window(idA, "12:00", "12:30")}, at(6, 9), overrides);
    const std::vector<ConcreteBreak> expected = {
        dated(at(5, 12), at(5, 12, 30), "Break", {{idA, "2024-03-05"}}),
        dated(at(6, 12, 15), at(6, 12, 45), "Break", {{idA, "2024-03-06"}}),
        dated(at(7, 12), at(7, 12, 30), "Break", {{idA, "2024-03-07"}}),
    };
    EXPECT_EQ(breaks, expected);
    // An override of another window changes nothing.
    EXPECT_EQ(
        breaksAround({window(idA, "12:00", "12:30")}, at(6, 9), {{idB, "2024-03-06", 15, std::nullopt}}),
        breaksAround({window(idA, "12:00", "12:30")}, at(6, 9)));
}

TEST_F(ScheduleEngineTest, EarlyEnds) {
    struct Case {
        std::string name;
        std::vector<BreakOverride> overrides;
        std::optional<std::pair<Moment, Moment>> interval;  // absent: the occurrence disappears
    };
    // Delays for one occurrence are added, the earliest given end is taken, and the result cannot
    // run past the moved natural end. With 10 and 5 minutes the break is 12:15-12:45, and ends at
    // 12:40 and 12:35 cut it to 12:15-12:35. An occurrence whose end is not after its start
    // disappears: with ends at 12:20 and 12:15 the same delay leaves 12:15-12:15, so nothing
    // remains.
    const Case cases[] = {
        {"ended at 12:10", {{idA, "2024-03-06", 0, at(6, 12, 10)}}, std::pair{at(6, 12), at(6, 12, 10)}},
        {"ended at its start", {{idA, "2024-03-06", 0, at(6, 12)}}, std::nullopt},
        {"ended before its start", {{idA, "2024-03-06", 0, at(6, 11)}}, std::nullopt},
        {"ended after its natural end",
         {{idA, "2024-03-06", 0, at(6, 12, 40)}},
         std::pair{at(6, 12), at(6, 12, 30)}},
        {"ended at its postponed start", {{idA, "2024-03-06", 15, at(6, 12, 15)}}, std::nullopt},
        {"postponed and ended",
         {{idA, "2024-03-06", 15, at(6, 12, 20)}},
         std::pair{at(6, 12, 15), at(6, 12, 20)}},
        {"two entries: delays add, the earliest end wins",
         {{idA, "2024-03-06", 10, at(6, 12, 40)}, {idA, "2024-03-06", 5, at(6, 12, 35)}},
         std::pair{at(6, 12, 15), at(6, 12, 35)}},
        {"two entries as in a hand-written file",
         {{idA, "2024-03-06", 10, at(6, 12, 20)}, {idA, "2024-03-06", 5, at(6, 12, 15)}},
         std::nullopt},  // the same as one delay of 15 with an end at 12:15
        {"an end on another entry without delay",
         {{idA, "2024-03-06", 20, std::nullopt}, {idA, "2024-03-06", 0, at(6, 12, 30)}},
         std::pair{at(6, 12, 20), at(6, 12, 30)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ConcreteBreak> today = noonBreakToday(c.overrides);
        // Both sides must agree on presence before the expected interval is dereferenced below.
        ASSERT_EQ(today.has_value(), c.interval.has_value());
        if (today) {
            EXPECT_EQ(today->start(), c.interval->first);
            EXPECT_EQ(today->end(), c.interval->second);
        }
    }
    // Splitting an override over two entries must be no different from one entry with the total
    // delay and the earliest end. Here both sides are absent.
    EXPECT_EQ(noonBreakToday({{idA, "2024-03-06", 10, at(6, 12, 20)}, {idA, "2024-03-06", 5, at(6, 12, 15)}}),
              noonBreakToday({{idA, "2024-03-06", 15, at(6, 12, 15)}}));
}

TEST_F(ScheduleEngineTest, UnparseableWindowsAreLeftOut) {
    // The second window ends in the letter o, not a zero. Each window is judged by itself, so a
    // bad one is skipped while the valid one still gives its break.
    const std::vector<BreakWindow> windows = {
        window(idA, "25:00", "26:00"),
        window(idB, "12:00", "12:3o"),
        window(idC, "12:00", "13:00", std::vector<int64_t>{4}),
    };
    EXPECT_EQ(breaksAround(windows, at(6, 9)),
              (std::vector<ConcreteBreak>{dated(at(6, 12), at(6, 13), "Break", {{idC, "2024-03-06"}})}));
}

// On Wednesday the days considered reach Thursday. Friday's break therefore does not appear at
// all, which also limits how far ahead the next break can be known.
TEST_F(ScheduleEngineTest, NothingBeyondTheFollowingDay) {
    EXPECT_TRUE(breaksAround({}, at(6, 9)).empty());
    // Only on Fridays; asked on a Wednesday.
    EXPECT_TRUE(breaksAround({window(idA, "09:00", "10:00", std::vector<int64_t>{6})}, at(6, 9)).empty());
}

TEST_F(ScheduleEngineTest, DaylightSavingMorningPlacesByElapsedMinutes) {
    const Calendar newYork = Calendar::named("America/New_York");
    // Clocks went from 02:00 to 03:00 on Sunday 10 March 2024.
    const Moment noon = newYork.moment(2024, 3, 10, 12, 0);
    // A window is placed by minutes elapsed since the start of its day. 09:00 is minute 540, but
    // on this Sunday the hour from 02:00 to 03:00 does not exist, so 540 elapsed minutes end at
    // 10:00 on the clock and the whole break shows an hour later. The length stays at 60 minutes.
    const auto breaks = ScheduleEngine::concreteBreaks({window(idA, "09:00", "10:00")}, {}, noon, newYork);
    ASSERT_EQ(breaks.size(), 3u);
    const ConcreteBreak& sunday = breaks[1];
    ASSERT_EQ(sunday.sources, (std::vector<BreakSource>{{idA, "2024-03-10"}}));
    const Moment dayStart = newYork.startOfDay(noon);
    EXPECT_EQ(sunday.start() - dayStart, minutes(540));
    EXPECT_EQ(sunday.end() - dayStart, minutes(600));
    EXPECT_EQ(newYork.components(sunday.start()).hour, 10);
    EXPECT_EQ(newYork.components(sunday.end()).hour, 11);
    // The neighbouring days show the written times.
    EXPECT_EQ(newYork.components(breaks[0].start()).hour, 9);
    // Saturday and Monday have no clock change before 09:00, so elapsed minutes and clock time
    // agree there.
    EXPECT_EQ(newYork.components(breaks[2].start()).hour, 9);
    EXPECT_EQ(breaks[0].sources[0].dayKey, "2024-03-09");
    EXPECT_EQ(breaks[2].sources[0].dayKey, "2024-03-11");
}

TEST_F(ScheduleEngineTest, ExtremeDelaysNeitherOverflowNorCrash) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    const std::vector<BreakWindow> windows = {window(idA, "12:00", "12:30")};
    // Serves as the yardstick: the occurrences of the 5th, 6th and 7th without overrides. The
    // cases below expect the first and the last of these exactly as they are here.
    const std::vector<ConcreteBreak> untouched = breaksAround(windows, at(6, 9));
    ASSERT_EQ(untouched.size(), 3u);
    struct Case {
        std::string name;
        std::vector<BreakOverride> overrides;
    };
    // The sums need care because adding two of the largest values, or one more step below the
    // smallest, does not fit in 64 bits. The last delay does fit, but two to the power of 40
    // minutes is about two million years, so the difficulty moves to the date arithmetic.
    const Case cases[] = {
        {"largest delay", {{idA, "2024-03-06", max, std::nullopt}}},
        {"smallest delay", {{idA, "2024-03-06", min, std::nullopt}}},
        {"delays whose sum overflows",
         {{idA, "2024-03-06", max, std::nullopt}, {idA, "2024-03-06", max, std::nullopt}}},
        {"delays whose sum underflows",
         {{idA, "2024-03-06", min, std::nullopt}, {idA, "2024-03-06", -1, std::nullopt}}},
        {"a delay beyond the moments a clock can hold",
         {{idA, "2024-03-06", int64_t(1) << 40, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Today's occurrence cannot be placed and is left out; the other days stay.
        EXPECT_EQ(breaksAround(windows, at(6, 9), c.overrides),
                  (std::vector<ConcreteBreak>{untouched[0], untouched[2]}));
    }
    // A long but representable delay is honoured.
    const int64_t tenYears = int64_t(3652) * 1440;
    // The delay is 3652 days in minutes. Breaks are sorted by their final start, so the occurrence
    // of the 6th moves from the middle to the last place, still under its own day key.
    const auto far = breaksAround(windows, at(6, 9), {{idA, "2024-03-06", tenYears, std::nullopt}});
    ASSERT_EQ(far.size(), 3u);
    EXPECT_EQ(far[2].start(), at(6, 12) + minutes(tenYears));
    EXPECT_EQ(far[2].sources[0].dayKey, "2024-03-06");
    // Reference moments at the ends of the clock's range give no breaks rather than garbage.
    EXPECT_TRUE(breaksAround(windows, Moment::max()).empty());
    // The days before and after such a moment cannot be represented, and stepping to them must not
    // wrap around.
    EXPECT_TRUE(breaksAround(windows, Moment::min()).empty());
}

TEST_F(ScheduleEngineTest, PhaseAtBreakEdges) {
    const std::vector<BreakWindow> windows = {window(idA, "12:00", "12:30"), window(idB, "15:00", "15:15")};
    struct Case {
        std::string name;
        Moment at;
        bool focus;
        std::optional<Moment> breakStart;  // of the running or the next break
    };
    // A break includes its start and excludes its end. At 12:00:00 the break is running, one clock
    // tick before 12:30 it still is, and at 12:30 it is focus with the 15:00 break next.
    // Back-to-back checks therefore never see both states at one moment.
    const Case cases[] = {
        {"morning", at(6, 9), true, at(6, 12)},
        {"exactly at the start", at(6, 12), false, at(6, 12)},
        {"last instant of the break", at(6, 12, 30) - Moment::duration(1), false, at(6, 12)},
        {"exactly at the end", at(6, 12, 30), true, at(6, 15)},
        {"between two breaks", at(6, 13), true, at(6, 15)},
        {"after the last break of the day", at(6, 16), true, at(7, 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Phase phase = ScheduleEngine::phase(c.at, windows, {}, calendar);
        EXPECT_EQ(phase.isFocus(), c.focus);
        // Focus carries the break to come and a break carries itself. The other accessor gives
        // null, even when a later break exists that day, as the 15:00 one does during the noon
        // break.
        const ConcreteBreak* shown = c.focus ? phase.nextBreak() : phase.currentBreak();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->start(), *c.breakStart);
        EXPECT_EQ(c.focus ? phase.currentBreak() : phase.nextBreak(), nullptr);
    }
}

// Friday's break is over, Saturday is not a listed day, and Monday lies past the days considered.
// The phase is then focus without a next break, equal to the one for a configuration with no
// windows at all.
TEST_F(ScheduleEngineTest, PhaseWithoutANextBreak) {
    // Friday 8 March, evening; breaks on weekdays only.
    const Phase phase = ScheduleEngine::phase(
        at(8, 20), {window(idA, "09:00", "10:00", std::vector<int64_t>{2, 3, 4, 5, 6})}, {}, calendar);
    EXPECT_EQ(phase, Phase::focus());
    EXPECT_EQ(ScheduleEngine::phase(at(8, 20), {}, {}, calendar), Phase::focus());
}

TEST_F(ScheduleEngineTest, PhaseFollowsOverrides) {
    const std::vector<BreakWindow> windows = {window(idA, "12:00", "12:30")};
    // Ten minutes into the noon break, so the overrides below turn a running break into focus.
    const Moment now = at(6, 12, 10);
    ASSERT_FALSE(ScheduleEngine::phase(now, windows, {}, calendar).isFocus());
    // Ended at this very moment: focus at once, with tomorrow's break next.
    const Phase ended = ScheduleEngine::phase(now, windows, {{idA, "2024-03-06", 0, now}}, calendar);
    ASSERT_TRUE(ended.isFocus());
    ASSERT_NE(ended.nextBreak(), nullptr);
    EXPECT_EQ(ended.nextBreak()->start(), at(7, 12));
    // Postponed by 20 minutes: focus, the postponed break next.
    const Phase postponed =
        ScheduleEngine::phase(now, windows, {{idA, "2024-03-06", 20, std::nullopt}}, calendar);
    // The whole break moves to 12:20-12:50, so at 12:10 it has not started yet. Delaying a running
    // break interrupts it, and it begins again at full length.
    EXPECT_EQ(postponed, Phase::focus(dated(at(6, 12, 20), at(6, 12, 50), "Break", {{idA, "2024-03-06"}})));
}

TEST_F(ScheduleEngineTest, PhaseCarriesTheMergedBreak) {
    // At 10:30 just the first window is open, but the second one touches it at 11:00. The phase
    // must carry the merged break, otherwise its end would be reported as 11:00 and not 12:00.
    const Phase phase = ScheduleEngine::phase(
        at(6, 10, 30),
        {window(idA, "10:00", "11:00", std::vector<int64_t>{4}), window(idB, "11:00", "12:00")}, {},
        calendar);
    // No source is lost in the merge, so both windows can still be traced from the running break.
    EXPECT_EQ(phase, Phase::onBreak(
                         dated(at(6, 10), at(6, 12), "Break", {{idA, "2024-03-06"}, {idB, "2024-03-06"}})));
}

// The decision of what to block. Breaks every day 12:00-13:00; focus at 10:00, a break at 12:30.
class EnforcementTest : public ScheduleEngineTest {
  protected:
    // Static helpers build small pieces of configuration; a path is given just where a test
    // compares applications by path.
    static BlockedApp app(std::string name, std::optional<std::string> bundlePath = std::nullopt) {
        BlockedApp result;
        result.name = std::move(name);
        result.bundlePath = std::move(bundlePath);
        return result;
    }
    // The one text serves as the rule's name, its website and its application. A test can thus
    // look for the same word in both lists and see that sites and applications follow the same
    // timing.
    static BlockRule rule(std::string site, RuleTiming timing, bool enabled = true) {
        BlockRule result;
        result.name = site;
        result.enabled = enabled;
        result.timing = std::move(timing);
        result.websites = {site};
        result.apps = {app(site)};
        return result;
    }
    // A configuration that can block: without the password flag every decision would be empty.
    // Automatic www names are off so that expected lists hold just what a test wrote.
    StoredConfig configured() const {
        StoredConfig config = StoredConfig::empty();
        config.passwordConfigured = true;
        config.autoAddWWW = false;
        config.breaks = {window(idA, "12:00", "13:00")};
        return config;
    }
    // Overrides and pause are absent by default, leaving the phase to the clock and the break
    // window alone.
    Enforcement decide(const StoredConfig& config, Moment when,
                       const std::vector<BreakOverride>& overrides = {},
                       std::optional<Moment> pausedUntil = std::nullopt) const {
        return ScheduleEngine::enforcement(when, config, overrides, pausedUntil, calendar);
    }
    // Keeps the order of the decision, which some tests compare, and drops the paths.
    static std::vector<std::string> appNames(const Enforcement& decision) {
        std::vector<std::string> names;
        for (const BlockedApp& item : decision.apps) names.push_back(item.name);
        return names;
    }
};

TEST_F(EnforcementTest, SourcesInFocusAndOnABreak) {
    StoredConfig config = configured();
    config.blocklist = {"base.test"};
    config.appBlocklist = {app("base.test")};
    config.rules = {
        rule("focus-rule.test", RuleTiming::duringFocus()),
        rule("break-rule.test", RuleTiming::duringBreaks()),
        rule("always-rule.test", RuleTiming::always()),
        rule("morning-window.test", RuleTiming::windows({window(idB, "09:00", "10:30")})),
        rule("lunch-window.test", RuleTiming::windows({window(idC, "12:15", "12:45")})),
        rule("disabled-always.test", RuleTiming::always(), false),
        rule("disabled-focus.test", RuleTiming::duringFocus(), false),
    };
    const Enforcement focus = decide(config, at(6, 10));
    const Enforcement onBreak = decide(config, at(6, 12, 30));
    ASSERT_TRUE(focus.phase.isFocus());
    ASSERT_FALSE(onBreak.phase.isFocus());

    struct Case {
        std::string site;
        bool inFocus, onBreak;
    };
    const Case cases[] = {
        {"base.test", true, false},
        {"focus-rule.test", true, false},
        {"break-rule.test", false, true},
        {"always-rule.test", true, true},
        {"morning-window.test", true, false},
        {"lunch-window.test", false, true},
        {"disabled-always.test", false, false},
        {"disabled-focus.test", false, false},
    };
    const auto has = [](const std::vector<std::string>& list, const std::string& item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        EXPECT_EQ(has(focus.domains->strings(), c.site), c.inFocus);
        EXPECT_EQ(has(appNames(focus), c.site), c.inFocus);
        EXPECT_EQ(has(onBreak.domains->strings(), c.site), c.onBreak);
        EXPECT_EQ(has(appNames(onBreak), c.site), c.onBreak);
    }
    // Domains sorted; applications in first-seen order (base list, then rules in order).
    EXPECT_EQ(focus.domains->strings(), (std::vector<std::string>{"always-rule.test", "base.test",
                                                                  "focus-rule.test", "morning-window.test"}));
    EXPECT_EQ(appNames(focus), (std::vector<std::string>{"base.test", "focus-rule.test", "always-rule.test",
                                                         "morning-window.test"}));
}

TEST_F(EnforcementTest, OnABreakWithoutBreakRulesNothingIsBlocked) {
    StoredConfig config = configured();
    config.blocklist = {"base.test"};
    config.appBlocklist = {app("Game")};
    config.rules = {rule("focus-rule.test", RuleTiming::duringFocus())};
    const Enforcement decision = decide(config, at(6, 12, 30));
    // Everything beyond the phase and the configured flag stays at its default. The comparison
    // thus covers domains, applications, allow list and pause in one step, and a new field that is
    // set here by mistake would be noticed.
    Enforcement expected{ScheduleEngine::phase(at(6, 12, 30), config.breaks, {}, calendar)};
    expected.configured = true;
    EXPECT_EQ(decision, expected);
    EXPECT_FALSE(decision.phase.isFocus());
}

TEST_F(EnforcementTest, PauseEdges) {
    StoredConfig config = configured();
    config.blocklist = {"base.test"};
    config.appBlocklist = {app("Game")};
    // A rule that is always in force makes the test stricter, because a pause has to silence it
    // along with the base lists.
    config.rules = {rule("always-rule.test", RuleTiming::always())};
    const Moment now = at(6, 10);
    struct Case {
        std::string name;
        std::optional<Moment> pausedUntil;
        bool blocked;
    };
    // A pause holds while its end lies strictly after the present moment. One second left still
    // pauses, while an end equal to now counts as over and blocking resumes at once.
    const Case cases[] = {
        {"no pause", std::nullopt, true},
        {"one second left", now + seconds(1), false},
        {"hours left", now + hours(8), false},
        {"ends right now", now, true},
        {"ended a second ago", now - seconds(1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Enforcement decision = decide(config, now, {}, c.pausedUntil);
        EXPECT_TRUE(decision.phase.isFocus());  // the phase is reported either way
        EXPECT_EQ(decision.domains->empty(), !c.blocked);
        EXPECT_EQ(decision.apps.empty(), !c.blocked);
        // The decision says why it blocks nothing: the pause, with its end.
        EXPECT_EQ(decision.pausedUntil, c.blocked ? std::nullopt : c.pausedUntil);
    }
    // A pause during a break still reports the break.
    EXPECT_FALSE(decide(config, at(6, 12, 30), {}, at(6, 14)).phase.isFocus());
}

TEST_F(EnforcementTest, AllowListTakesTheBlocklistsTime) {
    StoredConfig config = configured();
    config.blocklist = {"base.test"};
    config.allowlist = {"docs.test"};
    config.rules = {rule("always-rule.test", RuleTiming::always()),
                    rule("morning-window.test", RuleTiming::windows({window(idB, "09:00", "10:30")}))};
    // The expected names come from the same helper and settings as the configuration, so this test
    // is about when the allow list applies and not about how its names are formed.
    const DomainList permitted = AllowList::permittedNames(config.allowlist, config.autoAddWWW);
    const Moment now = at(6, 10);
    struct Case {
        std::string name;
        Moment when;
        std::optional<Moment> pausedUntil;
        bool configured, allowList;
    };
    // The allow list follows the base blocklist: it holds in focus and is absent on a break,
    // during a pause and without a password. A rule that is in force, as the always rule is at
    // 12:30, does not bring it back.
    const Case cases[] = {
        {"focus", now, std::nullopt, true, true},
        {"focus while a rule's window is open", at(6, 9, 30), std::nullopt, true, true},
        {"on a break", at(6, 12, 30), std::nullopt, true, false},
        {"paused in focus", now, now + hours(1), true, false},
        {"pause just over", now, now, true, true},
        {"unconfigured", now, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredConfig judged = config;
        judged.passwordConfigured = c.configured;
        const Enforcement decision = decide(judged, c.when, {}, c.pausedUntil);
        // Presence is settled first because the comparison that follows reads through the pointer.
        // That comparison is by content, not by identity of the list.
        ASSERT_EQ(decision.allowed != nullptr, c.allowList);
        if (c.allowList) {
            EXPECT_EQ(*decision.allowed, *permitted);
            // The blocklist stays in the decision: it is what holds where the allow list cannot.
            EXPECT_NE(std::find(decision.domains->begin(), decision.domains->end(), "base.test"),
                      decision.domains->end());
        }
    }
    // Without sites to allow there is no allow-list focus.
    config.allowlist.clear();
    // The setting is judged by its content: at the same focus moment as before, an empty list
    // gives null and not a list that permits nothing.
    EXPECT_EQ(decide(config, now).allowed, nullptr);
}

TEST_F(EnforcementTest, UnconfiguredBlocksNothing) {
    StoredConfig config = configured();
    config.blocklist = {"base.test"};
    config.appBlocklist = {app("Game")};
    config.rules = {rule("always-rule.test", RuleTiming::always())};

    config.passwordConfigured = false;
    const Enforcement unconfigured = decide(config, at(6, 10));
    EXPECT_TRUE(unconfigured.phase.isFocus());
    EXPECT_TRUE(unconfigured.domains->empty());
    EXPECT_TRUE(unconfigured.apps.empty());
    EXPECT_FALSE(unconfigured.configured);

    // A password record alone counts as configured.
    config.password = PasswordRecord{"AA==", "AA==", 1};
    EXPECT_EQ(decide(config, at(6, 10)).domains->strings(),
              (std::vector<std::string>{"always-rule.test", "base.test"}));
}

TEST_F(EnforcementTest, DomainsAreNormalisedWidenedAndListedOnce) {
    StoredConfig config = configured();
    config.autoAddWWW = true;
    config.blocklist = {"Example.COM", " not a domain ", "localhost"};
    config.rules = {rule("https://www.example.com/path?q=1", RuleTiming::always())};
    EXPECT_EQ(decide(config, at(6, 10)).domains->strings(),
              (std::vector<std::string>{"example.com", "www.example.com"}));

    config.autoAddWWW = false;
    EXPECT_EQ(decide(config, at(6, 10)).domains->strings(),
              (std::vector<std::string>{"example.com", "www.example.com"}));
    config.rules.clear();
    EXPECT_EQ(decide(config, at(6, 10)).domains->strings(), (std::vector<std::string>{"example.com"}));

    // A platform brings its companions; everything sorted and distinct.
    const PlatformCatalog::Entry& platform = PlatformCatalog::entries().front();
    config.autoAddWWW = true;
    config.blocklist = {std::string(platform.key), "zzz.example"};
    const std::vector<std::string> domains = decide(config, at(6, 10)).domains->strings();
    EXPECT_TRUE(std::is_sorted(domains.begin(), domains.end()));
    EXPECT_EQ(std::adjacent_find(domains.begin(), domains.end()), domains.end());
    for (std::string_view companion : platform.companions) {
        EXPECT_TRUE(std::binary_search(domains.begin(), domains.end(), std::string(companion))) << companion;
    }
    EXPECT_TRUE(std::binary_search(domains.begin(), domains.end(), "www." + std::string(platform.key)));
    EXPECT_TRUE(std::binary_search(domains.begin(), domains.end(), std::string("www.zzz.example")));
    EXPECT_EQ(domains.size(), platform.companions.size() + 4);
}

TEST_F(EnforcementTest, DomainsEqualTheSortedCompanionWidening) {
    // Platforms, their sub-domains, companions that are platforms themselves (X and
    // Twitter bring each other) and companions listed on their own, mixed with names
    // that sort between them.
    std::vector<std::string> blocklist = {"twitter.com", "a.example",     "x.com",    "w.example",
                                          "t.co",        "m.youtube.com", "youtu.be", "zz.example"};
    for (const PlatformCatalog::Entry& entry : PlatformCatalog::entries()) {
        blocklist.push_back("www." + std::string(entry.key));
        blocklist.push_back(std::string(entry.companions.back()));
    }
    for (bool autoWWW : {true, false}) {
        SCOPED_TRACE(autoWWW);
        StoredConfig config = configured();
        config.autoAddWWW = autoWWW;
        config.blocklist = blocklist;
        // Every expanded name with the companions of each, sorted, every name once.
        std::vector<std::string> expected = HostsFile::expanded(blocklist, autoWWW).strings();
        for (const std::string& name : HostsFile::expanded(blocklist, autoWWW).strings()) {
            for (const std::string& companion : PlatformCatalog::companions(name))
                expected.push_back(companion);
        }
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(decide(config, at(6, 10)).domains->strings(), expected);
    }
}

TEST_F(EnforcementTest, ApplicationsAreListedOnce) {
    StoredConfig config = configured();
    config.appBlocklist = {
        app("Game", "/Applications/Game.app"),
        app("Chat"),
        app("Éditeur"),
    };
    // An application is recognised by its path when it has one and otherwise by its name, both
    // without regard to letter case. A path and a name never match each other, so Chat with a path
    // is a new entry beside plain Chat, and Game without a path is new beside the one that has it.
    BlockRule later = rule("rule.test", RuleTiming::always());
    later.apps = {
        app("Game from the rule", "/applications/GAME.APP"),  // same bundle path, other case
        app("CHAT"),                                          // same name, other case
        app("Chat", "/Applications/Chat.app"),                // has a path: compared by path
        app("ÉDITEUR"),                                       // same name, non-ASCII case
        app("Game"),                                          // no path: the name is its key
    };
    BlockRule latest = rule("other.test", RuleTiming::always());
    latest.apps = {app("Late", "/Applications/Late.app"), app("Late again", "/APPLICATIONS/late.app")};
    config.rules = {later, latest};

    // The first entry of a kind keeps its spelling. From the first rule just the Chat with a path
    // and the Game without one are new, and from the second rule Late enters once.
    EXPECT_EQ(appNames(decide(config, at(6, 10))),
              (std::vector<std::string>{"Game", "Chat", "Éditeur", "Chat", "Game", "Late"}));
    // On a break the rule's entries are the first of their kind.
    EXPECT_EQ(appNames(decide(config, at(6, 12, 30))),
              (std::vector<std::string>{"Game from the rule", "CHAT", "Chat", "ÉDITEUR", "Game", "Late"}));
}

TEST_F(EnforcementTest, RuleWindowsIgnoreBreakOverrides) {
    StoredConfig config = configured();
    config.rules = {rule("lunch.test", RuleTiming::windows({window(idA, "12:00", "13:00")}))};
    // Today's break (12:00-13:00) is postponed by an hour; the rule's window has the same id and times.
    const std::vector<BreakOverride> overrides = {{idA, "2024-03-06", 60, std::nullopt}};

    const Enforcement noon = decide(config, at(6, 12, 30), overrides);
    EXPECT_TRUE(noon.phase.isFocus());
    EXPECT_EQ(noon.domains->strings(), std::vector<std::string>{"lunch.test"});

    const Enforcement afternoon = decide(config, at(6, 13, 30), overrides);
    EXPECT_FALSE(afternoon.phase.isFocus());
    EXPECT_TRUE(afternoon.domains->empty());

    // Ending the break early does not end the rule's window either.
    const Enforcement ended = decide(config, at(6, 12, 30), {{idA, "2024-03-06", 0, at(6, 12, 5)}});
    EXPECT_TRUE(ended.phase.isFocus());
    EXPECT_EQ(ended.domains->strings(), std::vector<std::string>{"lunch.test"});
}

// The memo hands back the list it made while the same lists apply, and a new one as
// soon as anything that shapes the names changes: a site, auto-www, a rule coming into force.
TEST_F(EnforcementTest, ExpansionMemoFollowsEveryChange) {
    StoredConfig config = configured();
    config.blocklist = {"base.test"};
    config.rules = {rule("morning.test", RuleTiming::windows({window(idB, "09:00", "10:30")}))};
    ScheduleEngine::ExpansionMemo memo;
    const auto decideWithMemo = [&](Moment when) {
        return ScheduleEngine::enforcement(when, config, {}, std::nullopt, calendar, memo);
    };

    const Enforcement first = decideWithMemo(at(6, 10));
    EXPECT_EQ(first.domains->strings(), (std::vector<std::string>{"base.test", "morning.test"}));
    EXPECT_EQ(decideWithMemo(at(6, 10, 15)).domains, first.domains);  // the same list, not a copy

    const std::vector<std::string> afterWindow = {"base.test"};
    EXPECT_EQ(decideWithMemo(at(6, 11)).domains->strings(), afterWindow);
    config.autoAddWWW = true;
    EXPECT_EQ(decideWithMemo(at(6, 11)).domains->strings(),
              (std::vector<std::string>{"base.test", "www.base.test"}));
    config.blocklist = {"other.test"};
    EXPECT_EQ(decideWithMemo(at(6, 11)).domains->strings(),
              (std::vector<std::string>{"other.test", "www.other.test"}));
    EXPECT_EQ(decideWithMemo(at(6, 12, 30)).domains->strings(), std::vector<std::string>{});  // on the break
    EXPECT_EQ(decideWithMemo(at(6, 11)).domains->strings(),
              (std::vector<std::string>{"other.test", "www.other.test"}));
}

// One memo serves a caller's decisions and its configured sites: the same lists give the
// very same list. A list nobody else holds any more is let go, and made anew when wanted.
TEST_F(EnforcementTest, ExpansionMemoSharesListsAndForgetsTheUnused) {
    StoredConfig config = configured();
    config.blocklist = {"base.test"};
    ScheduleEngine::ExpansionMemo memo;
    DomainList focus =
        ScheduleEngine::enforcement(at(6, 10), config, {}, std::nullopt, calendar, memo).domains;
    EXPECT_EQ(ScheduleEngine::configuredDomains(config, memo), focus);

    const NameList* heldBefore = focus.get();
    memo.forgetUnused();  // still held here
    EXPECT_EQ(ScheduleEngine::configuredDomains(config, memo).get(), heldBefore);

    config.blocklist = {"other.test"};
    const DomainList other = ScheduleEngine::configuredDomains(config, memo);
    focus.reset();
    memo.forgetUnused();
    config.blocklist = {"base.test"};
    const DomainList again = ScheduleEngine::configuredDomains(config, memo);
    EXPECT_EQ(again->strings(), (std::vector<std::string>{"base.test"}));
    EXPECT_EQ(again.use_count(), 2);  // made anew: the memo and this caller hold it
    EXPECT_EQ(ScheduleEngine::configuredDomains(config, memo), again);
    config.blocklist = {"other.test"};
    EXPECT_EQ(ScheduleEngine::configuredDomains(config, memo), other);  // still held, still known
}

// Told the configuration's version, the memo takes lists it was given under the same
// version (known by where they are) as unchanged, and reads them again once it changes.
TEST_F(EnforcementTest, ExpansionMemoTrustsListsWhileTheVersionHolds) {
    StoredConfig config = configured();
    config.blocklist = {"base.test"};
    ScheduleEngine::ExpansionMemo memo;
    memo.useVersion(1);
    const DomainList first = ScheduleEngine::configuredDomains(config, memo);
    config.blocklist.push_back("added.test");  // as if changed behind the version's back
    EXPECT_EQ(ScheduleEngine::configuredDomains(config, memo), first);
    memo.useVersion(2);
    EXPECT_EQ(ScheduleEngine::configuredDomains(config, memo)->strings(),
              (std::vector<std::string>{"added.test", "base.test"}));
    // Without a version every call reads its lists.
    ScheduleEngine::ExpansionMemo reading;
    config.blocklist = {"base.test"};
    EXPECT_EQ(ScheduleEngine::configuredDomains(config, reading)->strings(),
              std::vector<std::string>{"base.test"});
    config.blocklist = {"other.test"};
    EXPECT_EQ(ScheduleEngine::configuredDomains(config, reading)->strings(),
              std::vector<std::string>{"other.test"});
}

TEST_F(EnforcementTest, IsActiveByTiming) {
    const Phase focus = Phase::focus();
    const Phase onBreak = Phase::onBreak(dated(at(6, 12), at(6, 13), "Break", {{idA, "2024-03-06"}}));
    // Asked at 01:00 on the 6th, the open occurrence is the one that began at 22:00 on the 5th, so
    // the day before has to be considered here as well.
    const RuleTiming overnight = RuleTiming::windows({window(idB, "22:00", "02:00")});
    struct Case {
        std::string name;
        RuleTiming timing;
        Moment when;
        bool inFocus, onBreak;
    };
    // Window timings ignore the phase, which is why their two expected values agree in each row.
    // Like breaks, a window includes its start and excludes its end: 22:00 is inside and 02:00 is
    // not. A timing with no windows at all is never in force, unlike an empty list of days, which
    // means every day.
    const Case cases[] = {
        {"duringFocus", RuleTiming::duringFocus(), at(6, 10), true, false},
        {"duringBreaks", RuleTiming::duringBreaks(), at(6, 10), false, true},
        {"always", RuleTiming::always(), at(6, 10), true, true},
        {"no windows", RuleTiming::windows({}), at(6, 10), false, false},
        {"inside an overnight window, after midnight", overnight, at(6, 1), true, true},
        {"at the window's end", overnight, at(6, 2), false, false},
        {"at the window's start", overnight, at(6, 22), true, true},
        {"outside", overnight, at(6, 12), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The phase is handed in and not derived from the moment, so both columns can be tried at
        // the same time of day.
        EXPECT_EQ(ScheduleEngine::isActive(c.timing, c.when, focus, calendar), c.inFocus);
        EXPECT_EQ(ScheduleEngine::isActive(c.timing, c.when, onBreak, calendar), c.onBreak);
    }
}

}  // namespace
}  // namespace vantry
