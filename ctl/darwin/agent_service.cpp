#include "ctl/agent_service.hpp"

#include <unistd.h>

#include <string>

#include "ctl/program_run.hpp"

namespace vantry::ctl::AgentService {

namespace {

// The launchd agent the installation puts in place for every user.
constexpr const char* agentPlist = "/Library/LaunchAgents/tavo.brimwell.vantry.remote.plist";

std::string domain() { return "gui/" + std::to_string(::getuid()); }

}  // namespace

std::optional<std::string> enable() { return runProgram({"launchctl", "bootstrap", domain(), agentPlist}); }

std::optional<std::string> disable() { return runProgram({"launchctl", "bootout", domain(), agentPlist}); }

}  // namespace vantry::ctl::AgentService
