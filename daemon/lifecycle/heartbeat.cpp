// The heartbeat: override pruning, state.json for the companion app, and the
// statistics flush, every 15 ticks and at once after anything that changes the phase.

#include "core/atomic_file.hpp"
#include "core/daemon_state.hpp"
#include "core/schedule_engine.hpp"
#include "core/version.hpp"
#include "daemon/lifecycle/daemon.hpp"
#include "daemon/stats/stats_recorder.hpp"

namespace vantry {

void Daemon::heartbeatIfDue() {
    ++ticksSinceHeartbeat;
    if (ticksSinceHeartbeat < heartbeatEveryTicks) return;
    ticksSinceHeartbeat = 0;

    const Moment moment = now();
    const Calendar cal = calendar();
    const OverrideSheet before = overrides;
    overrides.prune(moment, cal);
    if (overrides != before) persistOverrides();

    // The schedule alone: a paused daemon reports the phase it is in.
    const Phase phase = ScheduleEngine::phase(moment, config.breaks, overrides.overrides, cal);
    DaemonState state;
    state.configured = config.isConfigured();
    if (const ConcreteBreak* current = phase.currentBreak()) {
        state.phase = "break";
        state.phaseEndsAt = current->end();
    } else {
        state.phase = "focus";
        if (const ConcreteBreak* next = phase.nextBreak()) state.phaseEndsAt = next->start();
    }
    state.updatedAt = moment;
    state.daemonVersion = std::string(vantryVersion);
    try {
        writeFileAtomically(_paths.stateFile(), json::encode(state.encode()), {.mode = 0644});
    } catch (const std::exception&) {
        // The next heartbeat tries again.
    }
    stats->flushIfDirty(moment);
}

}  // namespace vantry
