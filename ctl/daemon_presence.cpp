#include "ctl/daemon_presence.hpp"

#include <signal.h>

#include <cerrno>

namespace vantry::ctl {

DaemonPresence daemonPresence(const std::optional<DaemonState>& state, std::optional<bool> writerRuns,
                              Moment now) {
    if (!state) return DaemonPresence::running;
    if (writerRuns) return *writerRuns ? DaemonPresence::running : DaemonPresence::stopped;
    return secondsBetween(state->updatedAt, now) > double(staleStateSeconds) ? DaemonPresence::stopped
                                                                             : DaemonPresence::running;
}

DaemonPresence daemonPresence(const VantryPaths& paths, Moment now) {
    std::optional<DaemonState> state;
    try {
        state = DaemonState::load(paths.stateFile());
    } catch (const std::exception&) {
        // No heartbeat to go by: presence is told from the pid alone.
    }
    std::optional<bool> writerRuns;
    if (state && state->pid && *state->pid > 1 && state->pidNamespace &&
        state->pidNamespace == DaemonState::ownPidNamespace(paths.procDir())) {
        // Signal 0 only asks: another user's process that exists answers "not permitted".
        writerRuns = ::kill(pid_t(*state->pid), 0) == 0 || errno == EPERM;
    }
    return daemonPresence(state, writerRuns, now);
}

}  // namespace vantry::ctl
