#pragma once

// How a person stops and removes the daemon's service on this operating system,
// as a command to run as root. CMake builds the one definition that fits the
// target (ctl/linux/ or ctl/darwin/).

#include <string>

namespace vantry::ctl {

std::string serviceRemovalCommand();

}  // namespace vantry::ctl
