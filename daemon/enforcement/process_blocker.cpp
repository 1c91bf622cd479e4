#include "daemon/enforcement/process_blocker.hpp"

#include <csignal>
#include <set>
#include <string>

#include "daemon/base/log.hpp"

namespace vantry {

ProcessBlocker::ProcessBlocker(ProcessTable& table, AppIdentity& identity, Clock& clock,
                               double escalationDelay)
    : _table(table), _identity(identity), _clock(clock), _escalateAfter(escalationDelay) {}

std::vector<RunningProcess> ProcessBlocker::runningProcesses() const {
    std::vector<RunningProcess> processes = _table.list();
    std::erase_if(processes, [](const RunningProcess& process) {
        return process.pid == 0 || process.pid == 1 || process.executablePath.empty();
    });
    return processes;
}

std::set<pid_t> ProcessBlocker::sessionKeepers(const std::vector<RunningProcess>& processes) {
    std::map<pid_t, pid_t> parents;
    std::set<pid_t> leaders;
    for (const RunningProcess& process : processes) {
        parents[process.pid] = process.parent;
        if (process.terminal != 0 && process.session > 1) leaders.insert(process.session);
    }
    std::set<pid_t> keepers;
    for (pid_t pid : leaders) {
        // Up to the first one already kept; the table's parents cannot send this round, since
        // every step is to a process not yet kept and there are finitely many.
        while (pid > 1 && keepers.insert(pid).second) {
            const auto parent = parents.find(pid);
            if (parent == parents.end()) break;
            pid = parent->second;
        }
    }
    return keepers;
}

void ProcessBlocker::enforce(const std::vector<BlockedApp>& apps, Escalation escalation) {
    if (apps.empty()) {
        _pendingKills.clear();
        return;
    }

    std::set<pid_t> matched;
    const std::vector<RunningProcess> processes = runningProcesses();
    const std::set<pid_t> keepers = sessionKeepers(processes);
    for (const RunningApp& running : _identity.identify(processes)) {
        // The companion app is among the protected ones.
        if (running.isProtected() || keepers.contains(running.pid)) continue;

        const BlockedApp* app = nullptr;
        for (const BlockedApp& candidate : apps) {
            if (running.answersTo(candidate)) {
                app = &candidate;
                break;
            }
        }
        if (app == nullptr) continue;

        const pid_t pid = running.pid;
        matched.insert(pid);
        const std::string described = running.displayName + " (pid " + std::to_string(pid) + ")";
        const Moment now = _clock.now();
        if (const auto pending = _pendingKills.find(pid); pending != _pendingKills.end()) {
            // Still listed after SIGTERM (or after an earlier SIGKILL: a process on its
            // way out gets SIGKILL again until it is gone).
            if (escalation == Escalation::due && secondsBetween(pending->second, now) > _escalateAfter &&
                _table.sendSignal(pid, SIGKILL)) {
                log("force-quit " + described + " — ignored SIGTERM");
            }
            continue;
        }
        // A process that is already gone, or that cannot be signalled, is left to
        // the next pass: nothing terminated, nothing to count.
        if (!_table.sendSignal(pid, SIGTERM)) continue;
        _pendingKills[pid] = now;
        log("terminated " + described + " — app is blocked right now");
        if (onTerminated) onTerminated(*app);
    }

    std::erase_if(_pendingKills, [&](const auto& entry) { return !matched.contains(entry.first); });
}

}  // namespace vantry
