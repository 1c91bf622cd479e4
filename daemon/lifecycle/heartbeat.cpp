#include "daemon/lifecycle/heartbeat.hpp"

#include <unistd.h>

#include <cmath>

#include "core/atomic_file.hpp"
#include "core/daemon_state.hpp"
#include "core/json_coding.hpp"
#include "core/passwd_file.hpp"
#include "core/version.hpp"
#include "daemon/lifecycle/trusted_time.hpp"

namespace vantry {

Heartbeat::Heartbeat(const VantryPaths& paths, TrustedTime& time, Clock& wallClock,
                     const ConsoleUser& console)
    : _paths(paths), _time(time), _wallClock(wallClock), _console(console) {}

void Heartbeat::markDue() { _ticksSinceHeartbeat = dueAtOnce; }

void Heartbeat::observe(const Decision& decision, const EnforcementReport& report) {
    const Enforcement& enforcement = decision.enforcement;
    const bool changed = !_phase || _phase->isFocus() != enforcement.phase.isFocus() ||
                         _capture != report.capture || _names != report.names ||
                         _allowances != decision.allowances || _allowListFocus != report.allowListFocus ||
                         _commitment != decision.commitment;
    if (changed) markDue();
    _phase = enforcement.phase;
    _configured = enforcement.configured;
    _pausedUntil = enforcement.pausedUntil;
    _capture = report.capture;
    _names = report.names;
    _allowances = decision.allowances;
    _allowListFocus = report.allowListFocus;
    _commitment = decision.commitment;
}

bool Heartbeat::beatIfDue() {
    // The count stops at dueAtOnce, so a mark made before the first decision is kept. From 0, the
    // fifteenth call beats.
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
    if (_capture) state.dnsCapture = DNSCapture::name(*_capture);
    state.nameBlocking = _names;
    state.allowances = _allowances;
    if (_allowListFocus != AllowListFocus::Status::off)
        state.allowListFocus = AllowListFocus::name(_allowListFocus);
    state.lockedUntil = _commitment.lockedUntil;
    if (_commitment.delayMinutes > 0) state.delayMinutes = _commitment.delayMinutes;
    state.pending = _commitment.pending;
    state.updatedAt = _wallClock.now();
    if (const std::optional<double> offset = _time.offset())
        state.scheduleClockOffset = int64_t(std::llround(*offset));
    state.daemonVersion = std::string(vantryVersion);
    state.pid = int64_t(::getpid());
    state.pidNamespace = DaemonState::ownPidNamespace(_paths.procDir());
    state.consoleUser = consoleUserName();
    try {
        writeFileAtomically(_paths.stateFile(), json::encode(state.encode()), {.mode = 0644});
    } catch (const std::exception&) {
        // The next heartbeat tries again.
    }
}

std::optional<std::string> Heartbeat::consoleUserName() {
    const std::optional<uid_t> user = _console.current();
    if (!user) return std::nullopt;
    if (_consoleName && _consoleName->first == *user) return _consoleName->second;
    try {
        _consoleName.emplace(*user, PasswdFile::nameOf(readFile(_paths.passwdFile()), *user));
    } catch (const std::exception&) {
        // Unreadable now: the record names nobody, and the next beat reads it again.
        return std::nullopt;
    }
    return _consoleName->second;
}

}  // namespace vantry
