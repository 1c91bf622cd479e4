#pragma once

// The applications a user is running, read from the operating system under a VantryPaths root.
// The daemon's process blocker (through the platform layer) and `vantryctl apps` both see them
// through this one reader, so that what the companion lists is what the blocker matches. Each
// system has its own implementation (system/linux/). Processes, directories and files that cannot
// be read are left out; nothing throws.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "core/running_app.hpp"
#include "core/vantry_paths.hpp"

namespace vantry {

class RunningApps {
  public:
    struct Process {
        pid_t pid = 0;
        std::string executablePath;
    };

    explicit RunningApps(VantryPaths paths);
    ~RunningApps();
    RunningApps(const RunningApps&) = delete;
    RunningApps& operator=(const RunningApps&) = delete;

    // The applications of the processes among `processes` that run as `user`, in the same order.
    // Root's processes are never anyone's applications: for user 0 the answer is empty.
    std::vector<RunningApp> identify(uid_t user, const std::vector<Process>& processes);

    // The applications of every running process of `user`, by process id.
    std::vector<RunningApp> list(uid_t user);

  private:
    struct Cache;
    VantryPaths _paths;
    std::unique_ptr<Cache> _cache;  // what is kept between calls (the desktop entries)
};

}  // namespace vantry
