#pragma once

// The remote agent (`vantryctl remote run`) as the user's own service, started at login and
// restarted when it ends: a systemd user unit, vantry-remote.service, on Linux (ctl/linux/),
// a launchd agent on macOS (ctl/darwin/). CMake builds the one that fits the target. Failures
// come back as the text to show, never as an exception.

#include <optional>
#include <string>

namespace vantry::ctl::AgentService {

// Enables the service and starts it now; why not, or nothing when it is running.
std::optional<std::string> enable();
// Stops the service and disables it; why not, or nothing when it is gone.
std::optional<std::string> disable();

}  // namespace vantry::ctl::AgentService
