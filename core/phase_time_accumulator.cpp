/*
 * Turns successive phase notes into seconds per day and phase. Each note closes the interval
 * opened by the one before it, and split cuts that interval into day segments using the calendar.
 * The phases also have text names for storing as JSON and reading back.
 */
#include "core/phase_time_accumulator.hpp"

#include <algorithm>
#include <cmath>

#include "core/checked_calendar.hpp"

namespace vantry {

std::vector<PhaseTimeAccumulator::Span> PhaseTimeAccumulator::note(Phase phase, Moment at,
                                                                   const Calendar& calendar) {
    std::vector<Span> spans;
    // A gap of exactly maxGap still counts. A repeated or earlier moment yields no spans, yet the
    // note below still replaces the old one, so counting resumes from the new time.
    if (last && at > last->first && secondsBetween(last->first, at) <= maxGap) {
        spans = split(last->first, at, last->second, calendar);
    }
    last = std::make_pair(at, phase);
    return spans;
}

std::vector<PhaseTimeAccumulator::Span> PhaseTimeAccumulator::split(Moment from, Moment to, Phase phase,
                                                                    const Calendar& calendar) {
    std::vector<Span> spans;
    Moment cursor = from;
    while (cursor < to) {
        // The start of the next calendar day. Taking the start of day again after
        // adding a day keeps this right on a day whose midnight does not exist.
        std::optional<Moment> nextMidnight = checkedStartOfDay(calendar, cursor);
        if (nextMidnight) nextMidnight = checkedAddingDays(calendar, *nextMidnight, 1);
        if (nextMidnight) nextMidnight = checkedStartOfDay(calendar, *nextMidnight);
        // Without a usable later midnight the rest goes to the cursor's day, which also guarantees
        // that the loop advances.
        if (!nextMidnight || *nextMidnight <= cursor) nextMidnight = to;
        const Moment segmentEnd = std::min(*nextMidnight, to);
        // Focus from 23:59:58 to 00:00:03 gives 2 seconds to the old day and 3 to the new.
        const int64_t seconds = std::llround(secondsBetween(cursor, segmentEnd));
        if (seconds >= 1) spans.push_back(Span{calendar.dayKey(cursor), phase, seconds});
        if (segmentEnd >= to) break;
        cursor = segmentEnd;
    }
    return spans;
}

std::string_view PhaseTimeAccumulator::text(Phase phase) {
    switch (phase) {
        case Phase::focus:
            return "focus";
        case Phase::onBreak:
            return "onBreak";
        case Phase::paused:
            return "paused";
    }
    return "focus";
}

// Matches exactly, including letter case, so it accepts just what text() produces.
std::optional<PhaseTimeAccumulator::Phase> PhaseTimeAccumulator::phaseNamed(std::string_view text) {
    if (text == "focus") return Phase::focus;
    if (text == "onBreak") return Phase::onBreak;
    if (text == "paused") return Phase::paused;
    return std::nullopt;
}

json::Json PhaseTimeAccumulator::encode(Phase phase) { return std::string(text(phase)); }

PhaseTimeAccumulator::Phase PhaseTimeAccumulator::decodePhase(const json::Json& value) {
    const auto phase = phaseNamed(json::as<std::string>(value));
    if (!phase) throw json::DecodeError("unknown phase");
    return *phase;
}

}  // namespace vantry
