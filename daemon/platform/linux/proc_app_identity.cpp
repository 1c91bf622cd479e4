/*
 * Asks who is at the console on every call, then hands that user and each process's pid and
 * executable path to `_apps` for matching.
 */
#include "daemon/platform/linux/proc_app_identity.hpp"

namespace vantry {

std::vector<RunningApp> ProcAppIdentity::identify(const std::vector<RunningProcess>& processes) {
    const std::optional<uid_t> user = _consoleUser.current();
    if (!user) return {};
    std::vector<RunningApps::Process> listed;
    listed.reserve(processes.size());
    for (const RunningProcess& process : processes) listed.push_back({process.pid, process.executablePath});
    return _apps.identify(*user, listed);
}

}  // namespace vantry
