// The process blocker against the fake process table and clock: which processes
// are matched, SIGTERM, the escalation to SIGKILL and when it is forgotten.

#include "daemon/enforcement/process_blocker.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

TEST(ProcessBlockerAppBundle, FindsTheOutermostBundle) {
    struct Case {
        std::string path;
        std::optional<AppBundle> expected;
    };
    const std::vector<Case> cases{
        {"/Applications/Slack.app/Contents/MacOS/Slack", AppBundle{"/Applications/Slack.app", "Slack"}},
        {"/Applications/Slack.app/Contents/Frameworks/Slack Helper.app/Contents/MacOS/Slack Helper",
         AppBundle{"/Applications/Slack.app", "Slack"}},
        {"/Applications/My App.app/Contents/MacOS/My App", AppBundle{"/Applications/My App.app", "My App"}},
        {"//Applications//Slack.app//Contents", AppBundle{"/Applications/Slack.app", "Slack"}},
        {"/Applications/Slack.app", AppBundle{"/Applications/Slack.app", "Slack"}},
        {"relative/Tool.app/run", AppBundle{"/relative/Tool.app", "Tool"}},
        {"/opt/.app/Real.app/bin/real", AppBundle{"/opt/.app/Real.app", "Real"}},
        {"/x/.app.app/y", AppBundle{"/x/.app.app", ".app"}},
        {"/opt/.app/bin/tool", std::nullopt},  // a bare ".app" piece is no bundle
        {"/Applications/Slack.APP/Contents/MacOS/Slack", std::nullopt},
        {"/usr/bin/ssh", std::nullopt},
        {"/home/me/app/slack", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ProcessBlocker::appBundle(c.path), c.expected);
    }
}

struct ProcessBlockerTest : ::testing::Test {
    FakeProcessTable table;
    FakeClock clock;
    ProcessBlocker blocker{table, clock};
    LogRecorder logs;
    std::vector<std::string> terminated;  // names passed to onTerminated

    void SetUp() override {
        blocker.onTerminated = [this](const BlockedApp& app) { terminated.push_back(app.name); };
    }
    void list(std::vector<RunningProcess> processes) { table.processes = std::move(processes); }
};

TEST_F(ProcessBlockerTest, MatchesByNameAnywhereAndByBundlePathOnlyThere) {
    list({
        {100, "/Applications/Slack.app/Contents/MacOS/Slack"},
        {101, "/Users/me/Downloads/SLACK.app/Contents/MacOS/Slack"},
        {102, "/Applications/Chat.app/Contents/MacOS/Chat"},
        {103, "/Users/me/Chat.app/Contents/MacOS/Chat"},
        {104, "/Applications/Slack.app/Contents/Frameworks/Helper.app/Contents/MacOS/Helper"},
        {105, "/usr/local/bin/slack"},
        {106, "/opt/.app/slack"},
        {107, "/Applications/Notes.app/Contents/MacOS/Notes"},
    });
    blocker.enforce({blocked("slack"), blocked("Messenger", "/Applications/Chat.app")});

    EXPECT_EQ(table.signals, (Signals{{100, SIGTERM}, {101, SIGTERM}, {102, SIGTERM}, {104, SIGTERM}}));
    EXPECT_EQ(terminated, (std::vector<std::string>{"slack", "slack", "Messenger", "slack"}));
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{
                                "terminated Slack (pid 100) \u2014 app is blocked right now",
                                "terminated SLACK (pid 101) \u2014 app is blocked right now",
                                "terminated Chat (pid 102) \u2014 app is blocked right now",
                                "terminated Slack (pid 104) \u2014 app is blocked right now",
                            }));
}

TEST_F(ProcessBlockerTest, NeverTouchesProtectedApplicationsTheCompanionOrTheFirstIds) {
    list({
        {0, "/Applications/Chess.app/Contents/MacOS/Chess"},
        {1, "/Applications/Chess.app/Contents/MacOS/Chess"},
        {200, "/Applications/Vantry.app/Contents/MacOS/Vantry"},
        {201, "/Users/me/VANTRY.app/Contents/MacOS/vantry"},
        {202, "/System/Library/CoreServices/Finder.app/Contents/MacOS/Finder"},
        {203, "/Applications/Terminal.app/Contents/MacOS/Terminal"},
        {204, "/System/Applications/Utilities/Grapher.app/Contents/MacOS/Grapher"},
        {205, "/System/Library/PrivateFrameworks/Agent.app/Contents/MacOS/Agent"},
        {206, "/usr/local/Tool.app/tool"},
        {207, "/System/Applications/Chess.app/Contents/MacOS/Chess"},
        {208, ""},
    });
    blocker.enforce({blocked("Vantry"), blocked("Finder"), blocked("Terminal"), blocked("Grapher"),
                     blocked("Agent"), blocked("Tool", "/usr/local/Tool.app"), blocked("Chess")});

    EXPECT_EQ(table.signals, (Signals{{207, SIGTERM}}));
    EXPECT_EQ(terminated, std::vector<std::string>{"Chess"});
}

TEST_F(ProcessBlockerTest, EscalatesStrictlyAfterTheDelayAndRepeatsSigkill) {
    list({{300, "/Applications/Game.app/Contents/MacOS/Game"}});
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
    const std::vector<RunningProcess> game{{400, "/Applications/Game.app/Contents/MacOS/Game"}};
    const std::vector<Case> cases{
        {"the process quit", {}, {blocked("Game")}},
        {"the application is no longer blocked", game, {blocked("Other")}},
        {"nothing is blocked", game, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeProcessTable freshTable;
        ProcessBlocker fresh(freshTable, clock);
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
    list({{500, "/Applications/Game.app/Contents/MacOS/Game"}});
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
    list({{600, "/Applications/Slack.app/Contents/MacOS/Slack"}});
    blocker.enforce({blocked("Other", "/Elsewhere/Slack.app"),
                     blocked("Work chat", "/Applications/Slack.app"), blocked("Slack")});
    EXPECT_EQ(terminated, std::vector<std::string>{"Work chat"});
}

}  // namespace
}  // namespace vantry
