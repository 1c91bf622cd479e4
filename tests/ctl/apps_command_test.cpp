// vantryctl apps: the running applications as a person and as a script read them.

#include "ctl/apps_command.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vantry::ctl {
namespace {

// Processes 41 and 42 differ in nothing but the pid and so form one entry, while 43 differs in a
// name and gets its own. steam stands first here so that the sorted output has a different order
// from the input.
const std::vector<RunningApp> running{
    {.pid = 40, .executablePath = "/home/me/games/steam", .displayName = "steam", .names = {"steam"}},
    {.pid = 41,
     .executablePath = "/opt/discord/Discord",
     .displayName = "Discord",
     .names = {"discord", "chat"}},
    {.pid = 42,
     .executablePath = "/opt/discord/Discord",
     .displayName = "Discord",
     .names = {"discord", "chat"}},
    // The same program answering to other names (its own command name) is listed apart.
    {.pid = 43,
     .executablePath = "/opt/discord/Discord",
     .displayName = "Discord",
     .names = {"discord", "helper"}},
};

TEST(AppsCommand, TextGroupsProcessesOfOneApplicationAndSortsByName) {
    // The names keep their given order inside an entry ("discord, chat"), although the entries
    // themselves are sorted.
    EXPECT_EQ(appsText(running),
              "Discord\n"
              "  answers to: discord, chat\n"
              "  executable: /opt/discord/Discord\n"
              "  processes:  41, 42\n"
              "Discord\n"
              "  answers to: discord, helper\n"
              "  executable: /opt/discord/Discord\n"
              "  processes:  43\n"
              "steam\n"
              "  answers to: steam\n"
              "  executable: /home/me/games/steam\n"
              "  processes:  40\n");
    // An empty list gives a sentence, so a person does not face blank output.
    EXPECT_EQ(appsText({}), "No applications of yours are running.\n");
}

TEST(AppsCommand, Json) {
    // Parsed values are compared, so spacing and key order do not matter, but the order of the
    // applications, names and pids does.
    EXPECT_EQ(appsJson(running), json::Json::parse(R"({"apps": [
        {"name": "Discord", "names": ["discord", "chat"], "executable": "/opt/discord/Discord", "pids": [41, 42]},
        {"name": "Discord", "names": ["discord", "helper"], "executable": "/opt/discord/Discord", "pids": [43]},
        {"name": "steam", "names": ["steam"], "executable": "/home/me/games/steam", "pids": [40]}
    ]})"));
    // The "apps" key stays with an empty array, so a script can loop over it without a special
    // case.
    EXPECT_EQ(appsJson({}), json::Json::parse(R"({"apps": []})"));
}

}  // namespace
}  // namespace vantry::ctl
