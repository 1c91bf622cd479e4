#pragma once

// Turns the daemon's regular ticks into seconds per phase and calendar day. Each
// tick notes the phase in force; the time since the previous note is credited to
// the phase of that previous note, split at midnight. A silence longer than
// `maxGap` (sleep, a stopped daemon, a late tick) or a clock that went backwards
// is credited to nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/calendar.hpp"
#include "core/json_coding.hpp"
#include "core/moment.hpp"

namespace vantry {

class PhaseTimeAccumulator {
  public:
    enum class Phase { focus, onBreak, paused };

    // Seconds credited to one phase on one calendar day.
    struct Span {
        std::string day;
        Phase phase = Phase::focus;
        int64_t seconds = 0;
        bool operator==(const Span&) const = default;
    };

    // The longest interval between two notes that still counts.
    double maxGap = 10;
    // The moment and phase of the previous note.
    std::optional<std::pair<Moment, Phase>> last;

    explicit PhaseTimeAccumulator(double maxGap = 10) : maxGap(maxGap) {}

    // The spans for the time since the previous note; remembers this note in every case.
    std::vector<Span> note(Phase phase, Moment at, const Calendar& calendar);
    // Forgets the previous note, so that the next one starts a fresh interval.
    void reset() { last.reset(); }

    // The interval [from, to) credited to `phase`, one span per calendar day it
    // touches; segments that round to less than a second are left out.
    static std::vector<Span> split(Moment from, Moment to, Phase phase, const Calendar& calendar);

    // "focus", "onBreak", "paused".
    static std::string_view text(Phase phase);
    static std::optional<Phase> phaseNamed(std::string_view text);
    static json::Json encode(Phase phase);
    static Phase decodePhase(const json::Json& value);
};

}  // namespace vantry
