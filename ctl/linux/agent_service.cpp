#include "ctl/agent_service.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace vantry::ctl::AgentService {

namespace {

// systemctl's own messages go to our standard error as they come.
std::optional<std::string> systemctl(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"systemctl", "--user"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string text;
    for (const std::string& argument : command) text += (text.empty() ? "" : " ") + argument;
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return "cannot run " + text + " (is systemd there?)";
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    return text + " failed";
}

}  // namespace

std::optional<std::string> enable() { return systemctl({"enable", "--now", "vantry-remote.service"}); }

std::optional<std::string> disable() { return systemctl({"disable", "--now", "vantry-remote.service"}); }

}  // namespace vantry::ctl::AgentService
