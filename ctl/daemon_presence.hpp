#pragma once

// Whether a daemon is there to take a command, decided before waiting for it: from the state
// file's age and whether the process that last wrote it still runs. A daemon that is there
// but slow is waited for; one that is plainly not there is said to be so at once.

#include <cstdint>
#include <optional>

#include "core/daemon_state.hpp"
#include "core/moment.hpp"
#include "core/vantry_paths.hpp"

namespace vantry::ctl {

enum class DaemonPresence {
    running,  // or not known otherwise: wait for the answer
    stopped,
};

// A state file older than this was not rewritten by a running daemon.
inline constexpr int64_t staleStateSeconds = 3 * DaemonState::refreshSeconds;

// Stopped when the process that wrote `state` is known to have gone (`writerRuns` false),
// or, when that cannot be known, when the state is older than `staleStateSeconds`. Without
// a state file nothing is known: running.
DaemonPresence daemonPresence(const std::optional<DaemonState>& state, std::optional<bool> writerRuns,
                              Moment now);

// The same for the machine: the state file under `paths`, and the writer's process looked for
// when it counts in the same process namespace as this one.
DaemonPresence daemonPresence(const VantryPaths& paths, Moment now);

}  // namespace vantry::ctl
