#include "ctl/program_run.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace vantry::ctl {

std::optional<std::string> runProgram(std::vector<std::string> command) {
    std::string text;
    for (const std::string& argument : command) text += (text.empty() ? "" : " ") + argument;
    std::vector<char*> argv;
    for (std::string& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return "cannot run " + text;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    return text + " failed";
}

}  // namespace vantry::ctl
