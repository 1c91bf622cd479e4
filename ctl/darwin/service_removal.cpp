#include "ctl/service_removal.hpp"

#include "core/vantry_paths.hpp"

namespace vantry::ctl {

// The launchd job the installation's property list defines.
std::string serviceRemovalCommand() {
    return "sudo launchctl bootout system/" + std::string(VantryPaths::daemonLabel);
}

}  // namespace vantry::ctl
