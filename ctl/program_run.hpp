#pragma once

// Runs a program of the system (systemctl, launchctl) and waits for it, its own messages
// going to our standard error as they come.

#include <optional>
#include <string>
#include <vector>

namespace vantry::ctl {

// Nothing when it exited with status 0; otherwise what went wrong, naming the command.
std::optional<std::string> runProgram(std::vector<std::string> command);

}  // namespace vantry::ctl
