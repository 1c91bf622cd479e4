// The process blocker against the fake process table, application identity and clock:
// which processes are matched, SIGTERM, the escalation to SIGKILL and when it is forgotten.

#include "daemon/enforcement/process_blocker.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_app_identity.hpp"
#include "support/fake_platform.hpp"
#include "support/log_recorder.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;
using Signals = std::vector<std::pair<pid_t, int>>;

BlockedApp blocked(std::string name, std::optional<std::string> bundlePath = std::nullopt) {
    BlockedApp app;
    app.name = std::move(name);
    app.bundlePath = std::move(bundlePath);
    return app;
}

struct ProcessBlockerTest : ::testing::Test {
    FakeProcessTable table;
    FakeAppIdentity identity;
    FakeClock clock;
    ProcessBlocker blocker{table, identity, clock};
    LogRecorder logs;
    std::vector<std::string> terminated;  // names passed to onTerminated

    void SetUp() override {
        blocker.onTerminated = [this](const BlockedApp& app) { terminated.push_back(app.name); };
    }
    // Lists the processes, all of them the console user's.
    void list(std::vector<RunningProcess> processes) {
        for (const RunningProcess& process : processes) identity.own(process.pid);
        table.processes = std::move(processes);
    }
};

TEST_F(ProcessBlockerTest, MatchesByTheNamesAnApplicationAnswersToAndByItsPath) {
    DesktopEntry discord;
    discord.fileId = "com.discordapp.Discord";
    discord.name = "Discord";
    identity.catalog.add(discord, {"/opt/discord/Discord"});
    list({
        {100, "/opt/discord/Discord"},
        {101, "/home/me/games/steam"},
        {102, "/home/me/.local/share/Steam/ubuntu12_32/steamwebhelper"},
        {103, "/opt/chat/bin/chat"},
        {104, "/opt/chatter/bin/chat"},
        {105, "/usr/bin/firefox"},
        {106, "/usr/lib/firefox/firefox"},
    });
    identity.own(106, "Web Content");
    blocker.enforce(
        {blocked("discord"), blocked("Steam"), blocked("Work", "/opt/chat"), blocked("web content")});

    EXPECT_EQ(table.signals, (Signals{{100, SIGTERM}, {101, SIGTERM}, {103, SIGTERM}, {106, SIGTERM}}));
    EXPECT_EQ(terminated, (std::vector<std::string>{"discord", "Steam", "Work", "web content"}));
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{
                                "terminated Discord (pid 100) \u2014 app is blocked right now",
                                "terminated steam (pid 101) \u2014 app is blocked right now",
                                "terminated chat (pid 103) \u2014 app is blocked right now",
                                "terminated firefox (pid 106) \u2014 app is blocked right now",
                            }));
}

TEST_F(ProcessBlockerTest, NeverTouchesOtherUsersProtectedApplicationsOrTheFirstIds) {
    list({
        {0, "/usr/bin/steam"},
        {1, "/usr/bin/steam"},
        {200, "/usr/bin/gnome-shell"},
        {201, "/usr/bin/Xwayland"},
        {202, "/usr/sbin/vantryd"},
        {203, "/usr/bin/steam"},
        {204, ""},
    });
    // The same program run by root (or anyone but the console user) is no application of theirs.
    table.processes.push_back({205, "/usr/bin/steam"});
    // A protected program answers to a blocked name too, and is still left alone.
    identity.own(206, "steam");
    table.processes.push_back({206, "/usr/bin/pipewire"});
    blocker.enforce({blocked("gnome-shell"), blocked("Xwayland"), blocked("vantryd"), blocked("steam"),
                     blocked("Root", "/usr/bin")});

    EXPECT_EQ(table.signals, (Signals{{203, SIGTERM}}));
    EXPECT_EQ(terminated, std::vector<std::string>{"steam"});
}

// A second net under the protected names: whatever a program is called, the shell a person
// types in and everything above it stay.
TEST_F(ProcessBlockerTest, NeverSignalsATerminalsSessionLeaderOrItsAncestors) {
    constexpr int tty = 34816;  // /dev/pts/0
    // systemd --user (500) started a terminal emulator (501, "Tabs") whose shell (502, renamed
    // "Tabs" too) leads a session on the terminal and runs a blocked program (503) there. Another
    // copy of the emulator (504) holds no terminal session, and one started from the shell (505)
    // is below the session leader, not above it.
    list({
        {500, "/usr/lib/systemd/systemd", 1, 500, 0},
        {501, "/opt/tabs/Tabs", 500, 500, 0},
        {502, "/opt/tabs/Tabs-shell", 501, 502, tty},
        {503, "/opt/tabs/Tabs-game", 502, 502, tty},
        {504, "/opt/tabs/Tabs", 500, 500, 0},
        {505, "/opt/tabs/Tabs", 502, 502, tty},
    });
    for (pid_t pid : {501, 502, 503, 504, 505}) identity.own(pid, "Tabs");
    blocker.enforce({blocked("tabs")});

    EXPECT_EQ(table.signals, (Signals{{503, SIGTERM}, {504, SIGTERM}, {505, SIGTERM}}));
    EXPECT_EQ(ProcessBlocker::sessionKeepers(table.processes), (std::set<pid_t>{500, 501, 502}));
}

TEST(ProcessBlockerKeepers, FollowsParentsUpToTheFirstProcessOrALoop) {
    struct Case {
        std::string label;
        std::vector<RunningProcess> processes;
        std::set<pid_t> keepers;
    };
    const std::vector<Case> cases{
        {"no terminal, nothing kept", {{10, "/bin/a", 1, 10, 0}, {11, "/bin/b", 10, 10, 0}}, {}},
        {"a leader whose parent is not listed", {{20, "/bin/sh", 19, 20, 5}}, {19, 20}},
        {"the leader itself is not listed", {{31, "/bin/game", 30, 30, 5}}, {30}},
        {"parents that go round", {{40, "/bin/a", 41, 40, 5}, {41, "/bin/b", 40, 41, 0}}, {40, 41}},
        {"a process whose stat could not be read", {{50, "/bin/a"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ProcessBlocker::sessionKeepers(c.processes), c.keepers);
    }
}

TEST_F(ProcessBlockerTest, EscalatesStrictlyAfterTheDelayAndRepeatsSigkill) {
    list({{300, "/opt/game/Game"}});
    const std::vector<BlockedApp> apps{blocked("Game")};
    const std::string forceQuit = "force-quit Game (pid 300) \u2014 ignored SIGTERM";

    blocker.enforce(apps);
    clock.advance(2.0);
    blocker.enforce(apps);
    clock.advance(3.0);  // exactly 5.0 s after SIGTERM: still waiting
    blocker.enforce(apps);
    EXPECT_EQ(table.signals, (Signals{{300, SIGTERM}}));
    EXPECT_EQ(logs.count(forceQuit), 0u);

    clock.advance(0.001);
    blocker.enforce(apps);
    EXPECT_EQ(table.signals, (Signals{{300, SIGTERM}, {300, SIGKILL}}));
    EXPECT_EQ(logs.count(forceQuit), 1u);

    // Still listed (on its way out): SIGKILL and the line again on every pass.
    clock.advance(2.0);
    blocker.enforce(apps);
    EXPECT_EQ(table.signals, (Signals{{300, SIGTERM}, {300, SIGKILL}, {300, SIGKILL}}));
    EXPECT_EQ(logs.count(forceQuit), 2u);
    EXPECT_EQ(terminated, std::vector<std::string>{"Game"});  // SIGKILL is no new termination
}

TEST_F(ProcessBlockerTest, ForgetsProcessesThatQuitOrStopBeingBlocked) {
    struct Case {
        std::string label;
        std::vector<RunningProcess> between;  // what is listed on the pass in between
        std::vector<BlockedApp> blockedBetween;
    };
    const std::vector<RunningProcess> game{{400, "/opt/game/Game"}};
    const std::vector<Case> cases{
        {"the process quit", {}, {blocked("Game")}},
        {"the application is no longer blocked", game, {blocked("Other")}},
        {"nothing is blocked", game, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeProcessTable freshTable;
        ProcessBlocker fresh(freshTable, identity, clock);
        identity.own(400);
        freshTable.processes = game;
        fresh.enforce({blocked("Game")});

        clock.advance(1.0);
        freshTable.processes = c.between;
        fresh.enforce(c.blockedBetween);

        // Back, and blocked again long after: a new SIGTERM, never a SIGKILL.
        clock.advance(10.0);
        freshTable.processes = game;
        fresh.enforce({blocked("Game")});
        EXPECT_EQ(freshTable.signals, (Signals{{400, SIGTERM}, {400, SIGTERM}}));
    }
}

TEST_F(ProcessBlockerTest, ProcessesThatCannotBeSignalledAreLeftToTheNextPass) {
    list({{500, "/opt/game/Game"}});
    const std::vector<BlockedApp> apps{blocked("Game")};

    table.unsignallable = {500};
    blocker.enforce(apps);
    EXPECT_TRUE(logs.lines().empty());
    EXPECT_TRUE(terminated.empty());

    // Not recorded as pending: the next pass starts with SIGTERM, not SIGKILL.
    table.unsignallable.clear();
    clock.advance(10.0);
    blocker.enforce(apps);
    EXPECT_EQ(table.signals, (Signals{{500, SIGTERM}}));
    EXPECT_EQ(terminated, std::vector<std::string>{"Game"});

    // A failed SIGKILL is not logged and is tried again on the next pass.
    table.unsignallable = {500};
    clock.advance(6.0);
    blocker.enforce(apps);
    EXPECT_EQ(logs.count("force-quit", true), 0u);
    table.unsignallable.clear();
    clock.advance(2.0);
    blocker.enforce(apps);
    EXPECT_EQ(table.signals, (Signals{{500, SIGTERM}, {500, SIGKILL}}));
    EXPECT_EQ(logs.count("force-quit Game (pid 500) \u2014 ignored SIGTERM"), 1u);
}

TEST_F(ProcessBlockerTest, FirstMatchingEntryIsReported) {
    list({{600, "/opt/slack/slack"}});
    blocker.enforce(
        {blocked("Other", "/elsewhere/slack"), blocked("Work chat", "/opt/slack"), blocked("Slack")});
    EXPECT_EQ(terminated, std::vector<std::string>{"Work chat"});
}

}  // namespace
}  // namespace vantry
