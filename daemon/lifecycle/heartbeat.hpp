#pragma once

// The heartbeat: every 15 ticks, and at once after anything that changes what the
// companion shows, it prunes the break overrides, writes state.json (whether the
// daemon is set up, the phase and when it ends) and flushes the day's statistics.
// Tick thread only; a failed write is retried by the next heartbeat.

#include <cstdint>
#include <functional>
#include <optional>

#include "core/calendar.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/platform/clock.hpp"

namespace vantry {

class ConfigStore;
class StatsRecorder;
class TrustedTime;

class Heartbeat {
  public:
    static constexpr int64_t everyTicks = 15;

    // The schedule is read at the trusted time; the record is stamped with the wall
    // clock's, which is what a reader compares it with.
    Heartbeat(const VantryPaths& paths, TrustedTime& time, Clock& wallClock,
              std::function<Calendar()> calendar);

    // The next heartbeat runs in this tick.
    void markDue();
    // The phase the tick enforced: a change (or the first pass) makes the heartbeat due.
    void notePhase(bool isFocus);
    // Counts the tick and beats when due.
    void beatIfDue(ConfigStore& store, StatsRecorder& stats);
    // Beats only when made due at once, without counting a tick: for the commands
    // served between ticks, which must not move the steady cadence along.
    void beatIfMarked(ConfigStore& store, StatsRecorder& stats);

  private:
    void beat(ConfigStore& store, StatsRecorder& stats);

    // 2^62 − 1: past any threshold, and one more cannot overflow.
    static constexpr int64_t dueAtOnce = (int64_t(1) << 62) - 1;

    VantryPaths _paths;
    TrustedTime& _time;
    Clock& _wallClock;
    std::function<Calendar()> _calendar;
    int64_t _ticksSinceHeartbeat = dueAtOnce;
    std::optional<bool> _lastPhaseWasFocus;
};

}  // namespace vantry
