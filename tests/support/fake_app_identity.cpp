/*
 * Answers from facts registered by a test, passing them through the real identification rule.
 */
#include "support/fake_app_identity.hpp"

namespace vantry::testing {

std::vector<RunningApp> FakeAppIdentity::identify(const std::vector<RunningProcess>& processes) {
    std::vector<RunningApp> apps;
    for (const RunningProcess& process : processes) {
        const auto found = facts.find(process.pid);
        // A process without facts is not the console user's and is left out.
        if (found == facts.end()) continue;
        // Works on a copy, so the stored facts keep no executable path from this call.
        ProcessFacts known = found->second;
        known.pid = process.pid;
        known.executablePath = process.executablePath;
        apps.push_back(RunningApp::identify(known, catalog));
    }
    return apps;
}

void FakeAppIdentity::own(pid_t pid, std::string command, std::string cgroup) {
    facts[pid] = ProcessFacts{.pid = pid, .command = std::move(command), .cgroup = std::move(cgroup)};
}

}  // namespace vantry::testing
