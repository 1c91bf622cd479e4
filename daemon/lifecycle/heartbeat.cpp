#include "daemon/lifecycle/heartbeat.hpp"

#include <cmath>

#include "core/atomic_file.hpp"
#include "core/daemon_state.hpp"
#include "core/json_coding.hpp"
#include "core/schedule_engine.hpp"
#include "core/version.hpp"
#include "daemon/config/config_store.hpp"
#include "daemon/lifecycle/trusted_time.hpp"
#include "daemon/stats/stats_recorder.hpp"

namespace vantry {

Heartbeat::Heartbeat(const VantryPaths& paths, TrustedTime& time, Clock& wallClock,
                     std::function<Calendar()> calendar)
    : _paths(paths), _time(time), _wallClock(wallClock), _calendar(std::move(calendar)) {}

void Heartbeat::markDue() { _ticksSinceHeartbeat = dueAtOnce; }

void Heartbeat::notePhase(bool isFocus) {
    if (_lastPhaseWasFocus != isFocus) markDue();
    _lastPhaseWasFocus = isFocus;
}

void Heartbeat::beatIfDue(ConfigStore& store, StatsRecorder& stats) {
    ++_ticksSinceHeartbeat;
    if (_ticksSinceHeartbeat < everyTicks) return;
    beat(store, stats);
}

void Heartbeat::beatIfMarked(ConfigStore& store, StatsRecorder& stats) {
    if (_ticksSinceHeartbeat >= dueAtOnce) beat(store, stats);
}

void Heartbeat::beat(ConfigStore& store, StatsRecorder& stats) {
    _ticksSinceHeartbeat = 0;

    const Moment moment = _time.now();
    const Calendar calendar = _calendar();
    store.pruneOverrides(moment);

    // The schedule alone: a paused daemon reports the phase it is in.
    const Phase phase =
        ScheduleEngine::phase(moment, store.config().breaks, store.overrides().overrides, calendar);
    DaemonState state;
    state.configured = store.config().isConfigured();
    if (const ConcreteBreak* current = phase.currentBreak()) {
        state.phase = "break";
        state.phaseEndsAt = current->end();
    } else {
        state.phase = "focus";
        if (const ConcreteBreak* next = phase.nextBreak()) state.phaseEndsAt = next->start();
    }
    if (const std::optional<Moment> pause = store.pausedUntil(); pause && *pause > moment) {
        state.pausedUntil = pause;
    }
    state.updatedAt = _wallClock.now();
    if (const std::optional<double> offset = _time.offset())
        state.scheduleClockOffset = int64_t(std::llround(*offset));
    state.daemonVersion = std::string(vantryVersion);
    try {
        writeFileAtomically(_paths.stateFile(), json::encode(state.encode()), {.mode = 0644});
    } catch (const std::exception&) {
        // The next heartbeat tries again.
    }
    stats.flushIfDirty(moment);
}

}  // namespace vantry
