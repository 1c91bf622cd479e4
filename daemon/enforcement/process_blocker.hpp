#pragma once

// Keeps blocked applications closed: on every pass it terminates their running
// processes with SIGTERM and, when one outlives that by more than the escalation
// delay, with SIGKILL. Protected applications and the companion app are never touched.

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/blocked_app.hpp"
#include "core/moment.hpp"
#include "daemon/platform/clock.hpp"
#include "daemon/platform/process_table.hpp"

namespace vantry {

// The application bundle an executable belongs to: the bundle directory's path
// (ending in ".app") and its name without ".app".
struct AppBundle {
    std::string path;
    std::string name;
    bool operator==(const AppBundle&) const = default;
};

class ProcessBlocker {
  public:
    ProcessBlocker(ProcessTable& table, Clock& clock, double escalationDelay = 5.0);

    // Terminates the running processes of `apps`; an empty list only forgets
    // every pending escalation.
    void enforce(const std::vector<BlockedApp>& apps);

    // Called with the matching application each time one of its processes is
    // sent SIGTERM (not for SIGKILL).
    std::function<void(const BlockedApp&)> onTerminated;

    // The running processes, without ids 0 and 1 or processes without a path.
    std::vector<RunningProcess> runningProcesses() const;

    // The outermost bundle on the path: the first piece, from the root, that ends
    // in ".app" and is longer than that. Nothing for executables outside a bundle.
    static std::optional<AppBundle> appBundle(std::string_view executablePath);

  private:
    ProcessTable& _table;
    Clock& _clock;
    std::map<pid_t, Moment> pendingKills;  // processes sent SIGTERM, with the moment it was sent
    double escalateAfter;                  // seconds a process may outlive its SIGTERM
};

}  // namespace vantry
