#pragma once

#include "daemon/platform/app_identity.hpp"
#include "daemon/platform/console_user.hpp"
#include "system/running_apps.hpp"

namespace vantry {

// The applications of the console user's processes, from /proc, cgroups, flatpak and snap ids
// and the desktop entries of the standard application directories (read again only when those
// change). Nobody at the console means no applications.
class ProcAppIdentity final : public AppIdentity {
  public:
    ProcAppIdentity(const VantryPaths& paths, const ConsoleUser& consoleUser)
        : _apps(paths), _consoleUser(consoleUser) {}
    std::vector<RunningApp> identify(const std::vector<RunningProcess>& processes) override;

  private:
    RunningApps _apps;
    const ConsoleUser& _consoleUser;
};

}  // namespace vantry
