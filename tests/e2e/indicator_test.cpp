// The panel indicator in a desktop session of the test's own, beside the real daemon: it
// registers its item with the session's StatusNotifierWatcher; the item's Status, Title,
// ToolTip and IconName follow the daemon through focus, a new schedule, a pause and its end; its
// menu's Resume ends the pause; and the daemon's notification before a break, its "Postpone 5
// min" chosen at the notification server, puts the break off. Then the same in a real panel
// under Xvfb, photographed.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>

#include "core/allowance.hpp"
#include "core/calendar.hpp"
#include "core/daemon_state.hpp"
#include "core/json_coding.hpp"
#include "core/stored_config.hpp"
#include "core/vantry_paths.hpp"
#include "e2e/sandbox.hpp"
#include "system/wall_clock.hpp"

namespace vantry::e2e {
namespace {

namespace fs = std::filesystem;

const std::string sessionDir = "/tmp/desktop";
const std::string busAddress =
    "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/" + std::to_string(consoleUserId) + "/bus";

class IndicatorTest : public SandboxTest {
  protected:
    // A desktop_session.py client command as the console user; its output.
    std::string session(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command = {"/usr/bin/env", busAddress, "DESKTOP_SESSION_DIR=" + sessionDir,
                                            "/usr/bin/python3", sessionDir + "/desktop_session.py"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const CommandResult result = sandbox->runBesideDaemon(command, 20, consoleUserId);
        EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
        return result.out;
    }
    json::Json item() const { return json::parse(session({"props"})); }
    // Waits until the item's title matches; the last properties read.
    json::Json waitForTitle(const std::string& pattern, double seconds) const {
        json::Json last;
        sandbox->waitFor(
            [&] {
                last = item();
                return std::regex_match(last["Title"].get<std::string>(), std::regex(pattern));
            },
            seconds);
        return last;
    }
    std::string log() const { return sandbox->read(sessionDir + "/session.log"); }

    // The console user gets an account, a runtime folder for the session bus and the session's
    // files; the indicator is put beside the daemon.
    void prepareSession() const {
        const fs::path root = sandbox->root();
        sandbox->write("/etc/passwd",
                       sandbox->read("/etc/passwd") + "desk:x:4242:4242::/tmp/desktop:/bin/sh\n");
        sandbox->write("/etc/group", sandbox->read("/etc/group") + "desk:x:4242:\n");
        for (const fs::path& folder : {root / "run/user/4242", root / "tmp/desktop"}) {
            fs::create_directories(folder);
            ASSERT_EQ(::chown(folder.c_str(), consoleUserId, consoleUserId), 0);
        }
        fs::copy_file(VANTRY_INDICATOR_PATH, root / "opt/vantry/vantry-indicator");
        for (const char* file : {"desktop_session.py", "desktop_session.sh", "panel_screenshot.sh"})
            fs::copy_file(fs::path(VANTRY_SOURCE_DIR "/tests/e2e") / file, root / "tmp/desktop" / file);
    }
};

TEST_F(IndicatorTest, FollowsTheDaemonAndCarriesTheMenuAndNotificationChoicesToIt) {
    // A break that starts in three to four minutes, set once the session is there: its warning is
    // due at once.
    const Calendar calendar = Calendar::current();
    const Moment start = adding(
        calendar.startOfDay(wallClockNow()),
        std::floor(secondsBetween(calendar.startOfDay(wallClockNow()), wallClockNow()) / 60) * 60 + 4 * 60);
    if (calendar.dayKey(start) != calendar.dayKey(wallClockNow()))
        GTEST_SKIP() << "too close to midnight for a break today";
    BreakWindow lunch;
    lunch.name = "Lunch";
    lunch.start = calendar.clockTime(start);
    lunch.end = calendar.clockTime(adding(start, 30 * 60));
    StoredConfig config = StoredConfig::empty();
    config.blocklist = {"video.example"};
    sandbox->configure(config);

    prepareSession();
    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("block applied (", 20)) << sandbox->daemonOutput();
    const pid_t desktop = sandbox->spawnBesideDaemon(
        {"/bin/sh", sessionDir + "/desktop_session.sh", sessionDir}, consoleUserId);
    ASSERT_TRUE(sandbox->waitFor([&] { return fs::exists(sandbox->root() / "tmp/desktop/items"); }, 20))
        << log();

    // Focus, and no break ahead yet.
    json::Json shown = waitForTitle("Focus \u2014 no break ahead", 40);
    EXPECT_EQ(shown["Title"], "Focus \u2014 no break ahead") << shown << log();
    EXPECT_EQ(shown["Status"], "Active");
    EXPECT_EQ(shown["IconName"], "changes-prevent-symbolic");
    EXPECT_EQ(shown["ToolTip"][2], shown["Title"]);

    // The break is set: the countdown to it.
    sandbox->sendCommand("update", json::encode({{"id", "update"},
                                                 {"action", "update"},
                                                 {"password", Sandbox::password},
                                                 {"breaks", json::Json::array({lunch.encode()})}}));
    const std::string breakAt = "Focus \u2014 break at " + lunch.start + " \\(in [34] min\\)";
    shown = waitForTitle(breakAt, 20);
    EXPECT_TRUE(std::regex_match(shown["Title"].get<std::string>(), std::regex(breakAt)))
        << shown << sandbox->read(sandbox->paths().outboxDir() / "resp-update.json")
        << sandbox->daemonOutput();

    // The daemon's warning of the break, offering to put it off; chosen, the indicator sends it.
    ASSERT_TRUE(sandbox->waitFor(
        [&] {
            return sandbox->read(sessionDir + "/notifications").find("vantry.postpone-break.5") !=
                   std::string::npos;
        },
        30))
        << sandbox->daemonOutput() << log();
    json::Json warning;
    std::istringstream notifications(sandbox->read(sessionDir + "/notifications"));
    for (std::string line; std::getline(notifications, line);) {
        if (line.find("vantry.postpone-break.5") != std::string::npos) warning = json::parse(line);
    }
    EXPECT_TRUE(std::regex_match(warning["summary"].get<std::string>(),
                                 std::regex("Break \u201cLunch\u201d starts in [34] minutes")))
        << warning;
    EXPECT_EQ(warning["actions"], json::Json::array({"vantry.postpone-break.5", "Postpone 5 min"}));
    session({"invoke", "vantry.postpone-break.5"});
    ASSERT_TRUE(sandbox->waitForOutput("postponed by 5 min", 20)) << sandbox->daemonOutput() << log();
    const std::string later = calendar.clockTime(adding(start, 5 * 60));
    const std::string postponed = "Focus \u2014 break at " + later + " \\(in [89] min\\)";
    shown = waitForTitle(postponed, 20);
    EXPECT_TRUE(std::regex_match(shown["Title"].get<std::string>(), std::regex(postponed))) << shown;

    // Paused by someone with the password: the item says so.
    ASSERT_TRUE(sandbox->command("pause", "pause"));
    shown = waitForTitle("Paused \u2014 blocking resumes at .* \\(in 5 min\\)", 20);
    EXPECT_EQ(shown["Status"], "NeedsAttention") << shown;
    EXPECT_EQ(shown["IconName"], "media-playback-pause-symbolic");
    EXPECT_NE(session({"menu"}).find("[\"Resume\", true]"), std::string::npos);

    // Resume chosen in the menu, as the panel would send it.
    session({"click", "Resume"});
    ASSERT_TRUE(sandbox->waitForOutput("pause ended early \u2014 blocking resumed", 20))
        << sandbox->daemonOutput() << log();
    shown = waitForTitle("Focus \u2014 break at " + later + " .*", 20);
    EXPECT_EQ(shown["IconName"], "changes-prevent-symbolic") << shown;
    EXPECT_EQ(shown["Status"], "Active");
    ::kill(desktop, SIGTERM);
}

// A panel that hosts StatusNotifierItems, Xfce's, under Xvfb: the item in it, its menu as the
// panel draws it when the icon is clicked, Pause... with the password typed into its dialog, and
// Open today's report.
// The screenshots stay in the build tree: test-artifacts/indicator-menu.png, and the dialog in
// test-artifacts/indicator-pause-dialog.png.
TEST_F(IndicatorTest, ItsMenuInAPanel) {
    for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/xfce4-panel", "/usr/bin/xdotool"}) {
        if (!fs::exists(program))
            GTEST_SKIP() << program << " is not installed (scripts/packages.txt lists it)";
    }
    const Calendar calendar = Calendar::current();
    BreakWindow lunch;
    lunch.name = "Lunch";
    lunch.start = calendar.clockTime(adding(wallClockNow(), 2 * 3600));
    lunch.end = calendar.clockTime(adding(wallClockNow(), 3 * 3600));
    StoredConfig config = StoredConfig::empty();
    config.blocklist = {"video.example", "reddit.com"};
    config.breaks = {lunch};
    config.allowances = {{Allowance::Kind::site, "reddit.com", 20}};
    sandbox->configure(config);
    prepareSession();
    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("block applied (", 20)) << sandbox->daemonOutput();

    const CommandResult shot =
        sandbox->runBesideDaemon({"/bin/sh", sessionDir + "/panel_screenshot.sh", sessionDir,
                                  sessionDir + "/menu.png", Sandbox::password},
                                 60, consoleUserId);
    EXPECT_EQ(shot.exitStatus, 0) << shot.out << shot.err << sandbox->read(sessionDir + "/panel.log");
    EXPECT_NE(shot.out.find("item in the panel"), std::string::npos) << shot.out;
    EXPECT_NE(shot.out.find("before the click: menu not shown"), std::string::npos) << shot.out;
    EXPECT_NE(shot.out.find("after the click: menu shown"), std::string::npos) << shot.out;
    EXPECT_NE(shot.out.find("dialog shown"), std::string::npos) << shot.out;
    // The password went from the dialog to the daemon in the command file alone.
    EXPECT_TRUE(sandbox->waitForOutput("blocking paused for 15 min", 20))
        << sandbox->daemonOutput() << sandbox->read(sessionDir + "/indicator.log");
    // Today's report, written for the user and handed to xdg-open.
    std::string opened = sandbox->read(sessionDir + "/opened");
    ASSERT_FALSE(opened.empty()) << shot.out << sandbox->read(sessionDir + "/indicator.log");
    opened.pop_back();
    EXPECT_EQ(opened, sessionDir + "/.cache/vantry/report-today.html");
    EXPECT_NE(sandbox->read(opened).find("<title>Report for today: "), std::string::npos);
    const fs::path png = sandbox->root() / "tmp/desktop/menu.png";
    ASSERT_TRUE(fs::exists(png)) << shot.out << shot.err;
    const fs::path artifacts = fs::path(VANTRYD_PATH).parent_path() / "test-artifacts";
    fs::create_directories(artifacts);
    fs::copy_file(png, artifacts / "indicator-menu.png", fs::copy_options::overwrite_existing);
    const fs::path dialog = sandbox->root() / "tmp/desktop/menu-pause.png";
    if (fs::exists(dialog))
        fs::copy_file(dialog, artifacts / "indicator-pause-dialog.png", fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace vantry::e2e
