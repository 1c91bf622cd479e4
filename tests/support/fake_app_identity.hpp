#pragma once

// A fake of the application identity: the console user's processes are those given facts here,
// and they are identified by the real rule over the given desktop entries.

#include <map>
#include <string>

#include "core/desktop_catalog.hpp"
#include "daemon/platform/app_identity.hpp"

namespace vantry::testing {

class FakeAppIdentity final : public AppIdentity {
  public:
    std::vector<RunningApp> identify(const std::vector<RunningProcess>& processes) override;

    // Makes `pid` one of the console user's processes, with this command name (and cgroup).
    void own(pid_t pid, std::string command = "", std::string cgroup = "");

    std::map<pid_t, ProcessFacts> facts;  // the console user's processes; the executable comes from the table
    DesktopCatalog catalog;
};

}  // namespace vantry::testing
