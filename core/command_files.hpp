#pragma once

// The command channel's file names, shared by the daemon and its companions: a command is
// "cmd-" + id + ".json" in the inbox, its answer "resp-" + id + ".json" in the outbox.

#include <filesystem>
#include <string_view>

#include "core/vantry_paths.hpp"

namespace vantry::CommandFiles {

inline constexpr std::string_view commandPrefix = "cmd-";
inline constexpr std::string_view responsePrefix = "resp-";
// Both kinds of file end in it, in exactly this letter case.
inline constexpr std::string_view extension = ".json";
// The answer to a command file of anyone but the user at the console.
inline constexpr std::string_view notTheConsoleUser = "Commands are only accepted from the logged-in user.";

std::filesystem::path commandFile(const VantryPaths& paths, std::string_view id);
std::filesystem::path responseFile(const VantryPaths& paths, std::string_view id);

}  // namespace vantry::CommandFiles
