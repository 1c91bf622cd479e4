#include "daemon/lifecycle/heartbeat.hpp"

#include <unistd.h>

#include <cmath>

#include "core/atomic_file.hpp"
#include "core/daemon_state.hpp"
#include "core/json_coding.hpp"
#include "core/version.hpp"
#include "daemon/lifecycle/trusted_time.hpp"

namespace vantry {

Heartbeat::Heartbeat(const VantryPaths& paths, TrustedTime& time, Clock& wallClock)
    : _paths(paths), _time(time), _wallClock(wallClock) {}

void Heartbeat::markDue() { _ticksSinceHeartbeat = dueAtOnce; }

void Heartbeat::observe(const Enforcement& decision) {
    if (!_phase || _phase->isFocus() != decision.phase.isFocus()) markDue();
    _phase = decision.phase;
    _configured = decision.configured;
    _pausedUntil = decision.pausedUntil;
}

void Heartbeat::observeCapture(const char* capture) {
    if (_capture == capture) return;
    _capture = capture;
    markDue();
}

void Heartbeat::observeAllowances(std::vector<AllowanceState> allowances) {
    if (_allowances == allowances) return;
    _allowances = std::move(allowances);
    markDue();
}

void Heartbeat::observeAllowListFocus(const char* status) {
    if (_allowListFocus == status) return;
    _allowListFocus = status;
    markDue();
}

bool Heartbeat::beatIfDue() {
    if (_ticksSinceHeartbeat < dueAtOnce) ++_ticksSinceHeartbeat;
    if (_ticksSinceHeartbeat < everyTicks || !_phase) return false;
    beat();
    return true;
}

bool Heartbeat::beatIfMarked() {
    if (_ticksSinceHeartbeat < dueAtOnce || !_phase) return false;
    beat();
    return true;
}

void Heartbeat::beat() {
    _ticksSinceHeartbeat = 0;

    DaemonState state;
    state.configured = _configured;
    if (const ConcreteBreak* current = _phase->currentBreak()) {
        state.phase = "break";
        state.phaseEndsAt = current->end();
    } else {
        state.phase = "focus";
        if (const ConcreteBreak* next = _phase->nextBreak()) state.phaseEndsAt = next->start();
    }
    state.pausedUntil = _pausedUntil;
    state.dnsCapture = _capture;
    state.allowances = _allowances;
    if (_allowListFocus != "off") state.allowListFocus = _allowListFocus;
    state.updatedAt = _wallClock.now();
    if (const std::optional<double> offset = _time.offset())
        state.scheduleClockOffset = int64_t(std::llround(*offset));
    state.daemonVersion = std::string(vantryVersion);
    state.pid = int64_t(::getpid());
    state.pidNamespace = DaemonState::ownPidNamespace(_paths.procDir());
    try {
        writeFileAtomically(_paths.stateFile(), json::encode(state.encode()), {.mode = 0644});
    } catch (const std::exception&) {
        // The next heartbeat tries again.
    }
}

}  // namespace vantry
