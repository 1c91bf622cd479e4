#pragma once

// vantryctl's command line: the subcommand picked from the table, its arguments
// parsed against the options it accepts, and the exit status it ends with (see
// session.hpp). "vantryctl --completion bash" prints the shell completion.

#include <string>
#include <vector>

#include "ctl/session.hpp"

namespace vantry::ctl {

// Runs `vantryctl` with the arguments after the program name.
int runVantryctl(const std::vector<std::string>& arguments, Context& context);

}  // namespace vantry::ctl
