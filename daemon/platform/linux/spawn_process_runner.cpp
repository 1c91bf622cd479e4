#include "daemon/platform/linux/spawn_process_runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace vantry {

int SpawnProcessRunner::run(const ProgramCall& call) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(call.path.c_str()));
    for (const std::string& argument : call.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The daemon blocks SIGTERM and SIGINT in every thread (they are taken with
    // sigwait) and may ignore others; a child would inherit both and could then
    // not be stopped by the service manager. It starts with nothing blocked and
    // every signal at its default action.
    posix_spawnattr_t spawnAttributes;
    posix_spawnattr_init(&spawnAttributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&spawnAttributes, &none);
    posix_spawnattr_setsigdefault(&spawnAttributes, &all);
    posix_spawnattr_setflags(&spawnAttributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int error =
        ::posix_spawn(&pid, call.path.c_str(), &actions, &spawnAttributes, argv.data(), environ);
    posix_spawnattr_destroy(&spawnAttributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::system_error(error, std::generic_category(), call.path);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::vector<ProgramCall> SpawnProcessRunner::dnsFlushCalls() const {
    for (const char* path : {"/usr/bin/resolvectl", "/bin/resolvectl"}) {
        if (::access(path, X_OK) == 0) return {{path, {"flush-caches"}}};
    }
    return {};
}

}  // namespace vantry
