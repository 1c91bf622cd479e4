#pragma once

// `vantryctl apps`: the running applications of the user who runs it, as the daemon's process
// blocker sees them (the names each answers to and its executable), so that a person knows
// what to give after --app. The reading is the shared system library's (system/running_apps.hpp), the same
// the daemon uses.

#include <string>
#include <vector>

#include "core/json_coding.hpp"
#include "core/running_app.hpp"
#include "ctl/session.hpp"

namespace vantry::ctl {

// One block per application (processes with the same names and executable together), sorted
// by the name shown:
//   Discord
//     answers to: discord, com.discordapp.discord
//     executable: /opt/discord/Discord
//     processes:  4321, 4322
std::string appsText(const std::vector<RunningApp>& apps);

// {"apps": [{"name", "names", "executable", "pids"}, ...]} in the same order.
json::Json appsJson(const std::vector<RunningApp>& apps);

namespace subcommand {

// Lists the caller's applications; root, whose processes are never blocked, is told to run it
// as the user at the screen.
int apps(Session& session);

}  // namespace subcommand

}  // namespace vantry::ctl
