#include "ctl/agent_service.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace vantry::ctl::AgentService {

namespace {

// The launchd agent the package installs for every user.
constexpr const char* agentPlist = "/Library/LaunchAgents/tavo.brimwell.vantry.remote.plist";

std::optional<std::string> launchctl(std::vector<std::string> command) {
    std::vector<char*> argv;
    for (std::string& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string text;
    for (const std::string& argument : command) text += (text.empty() ? "" : " ") + argument;
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return "cannot run " + text;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    return text + " failed";
}

std::string domain() { return "gui/" + std::to_string(::getuid()); }

}  // namespace

std::optional<std::string> enable() { return launchctl({"launchctl", "bootstrap", domain(), agentPlist}); }

std::optional<std::string> disable() { return launchctl({"launchctl", "bootout", domain(), agentPlist}); }

}  // namespace vantry::ctl::AgentService
