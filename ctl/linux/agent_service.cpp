#include "ctl/agent_service.hpp"

#include "ctl/program_run.hpp"

namespace vantry::ctl::AgentService {

// The package installs the user unit for every user; systemctl --user asks this user's manager.
std::optional<std::string> enable() {
    return runProgram({"systemctl", "--user", "enable", "--now", "vantry-remote.service"});
}

std::optional<std::string> disable() {
    return runProgram({"systemctl", "--user", "disable", "--now", "vantry-remote.service"});
}

}  // namespace vantry::ctl::AgentService
