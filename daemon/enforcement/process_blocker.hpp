#pragma once

// Keeps blocked applications closed: on every pass it terminates their running
// processes with SIGTERM and, when one outlives that by more than the escalation
// delay, with SIGKILL. Which application a process belongs to is the platform's
// answer; protected applications and the companion app are never touched. Under
// that list lies a second net: the leader of every session on a terminal (the
// shell a person types in) and every process above one (the terminal, the session
// that started it) are never signalled, whatever they are called.

#include <sys/types.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "core/blocked_app.hpp"
#include "core/moment.hpp"
#include "daemon/platform/app_identity.hpp"
#include "daemon/platform/clock.hpp"
#include "daemon/platform/process_table.hpp"

namespace vantry {

class ProcessBlocker {
  public:
    ProcessBlocker(ProcessTable& table, AppIdentity& identity, Clock& clock, double escalationDelay = 5.0);

    enum class Escalation {
        due,   // a process that outlived its SIGTERM by the delay gets SIGKILL
        hold,  // left for the next pass that escalates, so the delay's timing is the ticks'
    };

    // Terminates the running processes of `apps`; an empty list only forgets
    // every pending escalation.
    void enforce(const std::vector<BlockedApp>& apps, Escalation escalation = Escalation::due);

    // Called with the matching application each time one of its processes is
    // sent SIGTERM (not for SIGKILL).
    std::function<void(const BlockedApp&)> onTerminated;

    // The running processes, without ids 0 and 1 or processes without a path.
    std::vector<RunningProcess> runningProcesses() const;

    // The processes of `processes` that are never signalled: the leaders of the sessions
    // that have a controlling terminal, and every ancestor of one.
    static std::set<pid_t> sessionKeepers(const std::vector<RunningProcess>& processes);

  private:
    ProcessTable& _table;
    AppIdentity& _identity;
    Clock& _clock;
    std::map<pid_t, Moment> _pendingKills;  // processes sent SIGTERM, with the moment it was sent
    double _escalateAfter;                  // seconds a process may outlive its SIGTERM
};

}  // namespace vantry
