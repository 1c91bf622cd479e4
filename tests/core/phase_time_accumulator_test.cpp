/*
 * Checks how time is credited to phases, day by day, in whole seconds. The accumulator remembers
 * the last note, and the next note credits the time between the two to the phase that was in force
 * before it, provided the gap is not too long. The static split does the cutting at midnight and
 * the rounding, and is also tested directly because it needs no earlier note. Days are named by
 * the calendar passed in, so a time zone without a midnight gets a test of its own.
 */
#include "core/phase_time_accumulator.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using Phase = PhaseTimeAccumulator::Phase;
using Span = PhaseTimeAccumulator::Span;

const Calendar utc = Calendar::named("UTC");

// The day is one in March 2024. Seconds are added afterwards because they may be fractional, such
// as 59.6, while the whole-minute part goes through the calendar.
Moment at(int day, int hour, int minute, double second) {
    return adding(utc.moment(2024, 3, day, hour, minute, 0), second);
}

TEST(PhaseTimeAccumulatorTest, NotesCreditThePreviousPhase) {
    struct Note {
        Phase phase;
        Moment at;
        std::vector<Span> spans;
    };
    const std::vector<Note> notes = {
        {Phase::focus, at(5, 12, 0, 0), {}},  // nothing before the first note
        {Phase::focus, at(5, 12, 0, 2), {{"2024-03-05", Phase::focus, 2}}},
        {Phase::onBreak, at(5, 12, 0, 4), {{"2024-03-05", Phase::focus, 2}}},  // focus was in force until now
        {Phase::onBreak, at(5, 12, 0, 6), {{"2024-03-05", Phase::onBreak, 2}}},
        {Phase::paused,
         at(5, 12, 0, 16),
         {{"2024-03-05", Phase::onBreak, 10}}},                                // exactly maxGap still counts
        {Phase::paused, at(5, 12, 0, 27), {}},                                 // 11 seconds: a stall
        {Phase::focus, at(5, 12, 0, 29), {{"2024-03-05", Phase::paused, 2}}},  // counts again from the stall
        {Phase::focus, at(5, 12, 0, 20), {}},                                  // the clock went backwards
        {Phase::focus, at(5, 12, 0, 20), {}},                                  // no time passed
        {Phase::focus, at(5, 12, 0, 22), {{"2024-03-05", Phase::focus, 2}}},
        {Phase::onBreak, at(5, 23, 59, 58), {}},
        {Phase::onBreak,
         at(6, 0, 0, 2),
         {{"2024-03-05", Phase::onBreak, 2}, {"2024-03-06", Phase::onBreak, 2}}},
    };
    // One accumulator serves the whole table, so the order of the notes matters. A refused
    // interval still moves the remembered moment: after the clock falls back from 12:00:29 to
    // 12:00:20, the note at 12:00:22 yields 2 seconds counted from 12:00:20. If the later moment
    // had been kept, 12:00:22 would count as backwards too. The jump from 12:00:22 to 23:59:58
    // exceeds the limit of 10 seconds and gives nothing.
    PhaseTimeAccumulator accumulator(10);
    for (size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE("note " + std::to_string(i));
        EXPECT_EQ(accumulator.note(notes[i].phase, notes[i].at, utc), notes[i].spans);
    }
}

TEST(PhaseTimeAccumulatorTest, ResetStartsAFreshInterval) {
    PhaseTimeAccumulator accumulator(10);
    accumulator.note(Phase::focus, at(5, 12, 0, 0), utc);
    accumulator.reset();
    EXPECT_FALSE(accumulator.last);
    // After a reset the first note has no predecessor, so it opens an interval and credits
    // nothing, even though 2 seconds lie between it and the note made before the reset.
    EXPECT_TRUE(accumulator.note(Phase::focus, at(5, 12, 0, 2), utc).empty());
    EXPECT_EQ(accumulator.note(Phase::focus, at(5, 12, 0, 4), utc),
              (std::vector<Span>{{"2024-03-05", Phase::focus, 2}}));
}

TEST(PhaseTimeAccumulatorTest, SplitRoundsAndCutsAtMidnight) {
    struct Case {
        const char* name;
        Moment from, to;
        std::vector<Span> spans;
    };
    const std::vector<Case> cases = {
        {"0.4 s", at(5, 12, 0, 0), at(5, 12, 0, 0.4), {}},
        {"1.5 s", at(5, 12, 0, 0), at(5, 12, 0, 1.5), {{"2024-03-05", Phase::focus, 2}}},
        {"0.6 s", at(5, 12, 0, 0), at(5, 12, 0, 0.6), {{"2024-03-05", Phase::focus, 1}}},
        {"empty", at(5, 12, 0, 0), at(5, 12, 0, 0), {}},
        {"backwards", at(5, 12, 0, 5), at(5, 12, 0, 0), {}},
        {"across midnight",
         at(5, 23, 59, 58),
         at(6, 0, 0, 2),
         {{"2024-03-05", Phase::focus, 2}, {"2024-03-06", Phase::focus, 2}}},
        {"0.4 s before midnight", at(5, 23, 59, 59.6), at(6, 0, 0, 3), {{"2024-03-06", Phase::focus, 3}}},
        {"ending at midnight", at(5, 23, 59, 57), at(6, 0, 0, 0), {{"2024-03-05", Phase::focus, 3}}},
        {"three days",
         at(5, 23, 0, 0),
         at(7, 1, 0, 0),
         {{"2024-03-05", Phase::focus, 3600},
          {"2024-03-06", Phase::focus, 86400},
          {"2024-03-07", Phase::focus, 3600}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rounding is done for each day's piece, and a piece that rounds to zero gives no span:
        // 0.4 seconds before midnight vanish while the 3 seconds after it stay. No gap limit
        // applies here, so 26 hours across three days split into 3600, 86400 and 3600 seconds.
        EXPECT_EQ(PhaseTimeAccumulator::split(c.from, c.to, Phase::focus, utc), c.spans);
    }
}

TEST(PhaseTimeAccumulatorTest, SplitFindsMidnightAfterADayWithoutOne) {
    // In Santiago the clocks jumped from 2024-09-07 24:00 to 2024-09-08 01:00:
    // that day starts at 01:00, yet the next day still starts at its midnight.
    const Calendar santiago = Calendar::named("America/Santiago");
    const Moment lateOnDayWithoutMidnight = santiago.moment(2024, 9, 8, 23, 59, 59);
    // Adding 24 hours to this day's start at 01:00 would put the cut at 01:00 on the 9th, and both
    // seconds would land on the 8th. The cut has to come from the calendar's own start of the next
    // day.
    EXPECT_EQ(PhaseTimeAccumulator::split(lateOnDayWithoutMidnight, adding(lateOnDayWithoutMidnight, 2),
                                          Phase::paused, santiago),
              (std::vector<Span>{{"2024-09-08", Phase::paused, 1}, {"2024-09-09", Phase::paused, 1}}));

    const Moment beforeTheJump = santiago.moment(2024, 9, 7, 23, 59, 58);
    // Four elapsed seconds from 23:59:58 leave two on each date, although the clock then shows
    // 01:00:02.
    EXPECT_EQ(PhaseTimeAccumulator::split(beforeTheJump, adding(beforeTheJump, 4), Phase::paused, santiago),
              (std::vector<Span>{{"2024-09-07", Phase::paused, 2}, {"2024-09-08", Phase::paused, 2}}));
}

TEST(PhaseTimeAccumulatorTest, PhaseTexts) {
    for (Phase phase : {Phase::focus, Phase::onBreak, Phase::paused}) {
        EXPECT_EQ(PhaseTimeAccumulator::decodePhase(PhaseTimeAccumulator::encode(phase)), phase);
    }
    // The exact text is pinned because the round trip above would still pass if both directions
    // changed together.
    EXPECT_EQ(PhaseTimeAccumulator::encode(Phase::onBreak), "onBreak");
    EXPECT_THROW(PhaseTimeAccumulator::decodePhase("OnBreak"), json::DecodeError);
    EXPECT_THROW(PhaseTimeAccumulator::decodePhase(1), json::DecodeError);
}

}  // namespace
}  // namespace vantry
