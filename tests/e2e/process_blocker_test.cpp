// Blocked applications in the real daemon, as on a Linux desktop: the console user's programs are
// closed by the names they answer to (a desktop entry's Name, the executable's name), one that
// ignores SIGTERM is force-quit, and root's processes and protected programs are left alone.
// `vantryctl apps` lists what the blocker sees.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/calendar.hpp"
#include "core/password_hasher.hpp"
#include "core/secret_store.hpp"
#include "core/stats_files.hpp"
#include "core/stored_config.hpp"
#include "e2e/sandbox.hpp"
#include "system/wall_clock.hpp"

namespace vantry::e2e {
namespace {

namespace fs = std::filesystem;

using ProcessBlockerTest = SandboxTest;

bool running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

TEST_F(ProcessBlockerTest, TheConsoleUsersApplicationsAreClosedByTheirNames) {
    if (!fs::is_directory("/usr/share/applications")) {
        GTEST_SKIP() << "the machine has no /usr/share/applications to put the sandbox's own in place of";
    }
    const fs::path& root = sandbox->root();
    for (const char* program : {"opt/discord/Discord", "home/me/games/steam", "home/me/bin/Xwayland"}) {
        fs::create_directories((root / program).parent_path());
        fs::copy_file("/bin/sleep", root / program);
    }
    // Bound over the machine's /usr/share/applications inside the sandbox once the daemon runs.
    sandbox->write("/opt/applications/discord.desktop",
                   "[Desktop Entry]\nType=Application\nName=Discord\nExec=/opt/discord/Discord %U\n");

    StoredConfig config = StoredConfig::empty();
    config.passwordConfigured = true;
    const VantryPaths& paths = sandbox->paths();
    fs::create_directories(paths.supportDir());
    SecretStore::write(PasswordHasher::makeRecord("correct horse", 1000), paths.secretFile());
    config.write(paths.configFile(), {.mode = 0644});
    sandbox->setConsoleOwner(consoleUserId);
    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("vantryd 1.5.1 starting", 20));
    const CommandResult bound =
        sandbox->runBesideDaemon({"mount", "--bind", "/opt/applications", "/usr/share/applications"});
    ASSERT_EQ(bound.exitStatus, 0) << bound.err;

    const pid_t discord = sandbox->spawnBesideDaemon({"/opt/discord/Discord", "600"}, consoleUserId);
    // An ignored signal stays ignored across exec: this program never sees SIGTERM.
    const pid_t steam = sandbox->spawnBesideDaemon(
        {"/bin/sh", "-c", "trap '' TERM; exec /home/me/games/steam 600"}, consoleUserId);
    const pid_t xwayland = sandbox->spawnBesideDaemon({"/home/me/bin/Xwayland", "600"}, consoleUserId);
    const pid_t rootsDiscord = sandbox->spawnBesideDaemon({"/opt/discord/Discord", "600"});

    // What the blocker will see, listed for the person who chooses what to block: the console
    // user's programs, each once (root's Discord is not among them).
    const auto apps = [&](std::vector<std::string> options) {
        options.insert(options.begin(), {"/opt/vantry/vantryctl", "apps"});
        return sandbox->runBesideDaemon(options, 20, consoleUserId);
    };
    ASSERT_TRUE(sandbox->waitFor([&] { return apps({}).out.find("steam\n") != std::string::npos; }, 10))
        << apps({}).out << apps({}).err;
    const CommandResult listed = apps({});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_NE(listed.out.find("Discord\n  answers to: discord\n  executable: /opt/discord/Discord\n"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("steam\n  answers to: steam\n  executable: /home/me/games/steam\n"),
              std::string::npos)
        << listed.out;
    const CommandResult listedJson = apps({"--json"});
    ASSERT_EQ(listedJson.exitStatus, 0) << listedJson.err;
    int discords = 0;
    const json::Json listedApps = json::parse(listedJson.out);
    for (const json::Json& app : listedApps.at("apps")) {
        if (app.at("name") != "Discord") continue;
        ++discords;
        EXPECT_EQ(app.at("names"), json::Json::array({"discord"}));
        EXPECT_EQ(app.at("pids").size(), 1u);
    }
    EXPECT_EQ(discords, 1) << listedJson.out;

    // As the README shows; the protected name is refused.
    const CommandResult added = sandbox->run(
        {"/opt/vantry/vantryctl", "add", "--app", "discord", "--app", "Steam", "--app", "Xwayland"}, "",
        consoleUserId);
    ASSERT_EQ(added.exitStatus, 0) << added.err;
    EXPECT_EQ(added.out, "Added 0 sites and 2 apps.\n");

    EXPECT_TRUE(sandbox->waitForOutput("terminated Discord (pid ", 20)) << sandbox->daemonOutput();
    EXPECT_TRUE(sandbox->waitForOutput("terminated steam (pid ", 20)) << sandbox->daemonOutput();
    EXPECT_TRUE(sandbox->waitForOutput(") \u2014 ignored SIGTERM", 30)) << sandbox->daemonOutput();
    EXPECT_NE(sandbox->daemonOutput().find("force-quit steam (pid "), std::string::npos);
    EXPECT_TRUE(sandbox->waitFor([&] { return !running(discord) && !running(steam); }, 10));

    const std::string output = sandbox->daemonOutput();
    EXPECT_EQ(output.find("force-quit Discord"), std::string::npos) << output;
    EXPECT_EQ(output.find("Xwayland (pid"), std::string::npos) << output;
    // Root's Discord: still running, never named in a termination line beyond the user's one.
    size_t terminations = 0;
    for (size_t at = output.find("terminated Discord (pid "); at != std::string::npos;
         at = output.find("terminated Discord (pid ", at + 1)) {
        ++terminations;
    }
    EXPECT_EQ(terminations, 1u) << output;
    EXPECT_TRUE(running(xwayland));
    EXPECT_TRUE(running(rootsDiscord));

    // The statistics count one termination per application (the SIGKILL is no new one).
    sandbox->signalDaemon(SIGTERM);
    ASSERT_TRUE(sandbox->waitForDaemonExit(20));
    const std::optional<DailyStats> today =
        StatsFiles::readDay(paths.statsDir(), Calendar::current().dayKey(wallClockNow()));
    ASSERT_TRUE(today) << output;
    EXPECT_EQ(today->appsQuit, (DailyStats::Counts{{"Steam", 1}, {"discord", 1}}));

    for (pid_t pid : {xwayland, rootsDiscord}) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace
}  // namespace vantry::e2e
