#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/vantry_paths.hpp"

namespace vantry {

// The usage text printed for an unknown or missing command (without its final line break).
std::string usageText();

// Runs the command named by the first argument and returns the process's exit
// status (`run` never returns). Only the first argument is examined.
int dispatch(const std::vector<std::string>& arguments, uid_t realUserId, const VantryPaths& paths);

}  // namespace vantry
