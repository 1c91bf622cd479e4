#pragma once

// vantryctl's subcommands: each parses its arguments, talks to the daemon through
// its files and prints the outcome for a person, or as JSON for scripts.
//
// Exit statuses: 0 success, 1 the daemon refused or something failed, 2 bad
// usage, 3 the daemon did not answer.

#include <chrono>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "core/calendar.hpp"
#include "core/moment.hpp"
#include "core/vantry_paths.hpp"

namespace vantry::ctl {

enum ExitStatus : int { exitSuccess = 0, exitFailure = 1, exitUsage = 2, exitNoAnswer = 3 };

struct Context {
    VantryPaths paths;
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    std::function<Moment()> now;
    Calendar calendar;
};

// Runs `vantryctl` with the arguments after the program name.
int runVantryctl(const std::vector<std::string>& arguments, Context& context);

}  // namespace vantry::ctl
