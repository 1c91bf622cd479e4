// Commands served between ticks: answered at once, in order, and without moving the
// periodic work. The fake clock drives the ticks; the wake-ups are real inotify
// events where that is the point, announced arrivals elsewhere.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "core/daemon_state.hpp"
#include "core/password_hasher.hpp"
#include "daemon/platform/linux/inotify_file_events.hpp"
#include "support/daemon_harness.hpp"
#include "support/log_recorder.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

constexpr uid_t consoleUID = 4242;

// A configured daemon blocking "known.example" and the application "Stubborn".
struct TurnHarness : DaemonHarness {
    TurnHarness() {
        daemon.prepare();
        StoredConfig config = StoredConfig::empty();
        config.password = PasswordHasher::makeRecord("correct horse", 1000);
        config.blocklist = {"known.example"};
        BlockedApp stubborn;
        stubborn.name = "Stubborn";
        config.appBlocklist = {stubborn};
        configure(std::move(config));
    }

    // An add of one site, renamed into the inbox the way the companion writes it.
    void dropAdd(const std::string& id, const std::string& site) {
        CommandEnvelope add;
        add.id = id;
        add.action = CommandAction::addBlocked;
        add.blocklist = std::vector<std::string>{site};
        const std::filesystem::path staged =
            root.write(root.paths().inboxDir() / ("." + id), json::encode(add.encode()));
        ASSERT_EQ(::chown(staged.c_str(), consoleUID, consoleUID), 0);
        ASSERT_EQ(std::rename(staged.c_str(), (root.paths().inboxDir() / ("cmd-" + id + ".json")).c_str()),
                  0);
    }
    std::optional<CommandResponse> answer(const std::string& id) const {
        const std::filesystem::path file = root.paths().outboxDir() / ("resp-" + id + ".json");
        struct stat status {};
        if (::lstat(file.c_str(), &status) != 0) return std::nullopt;
        return CommandResponse::decode(json::parseFile(file));
    }
    bool hostsBlock(const std::string& domain) const {
        return TempRoot::read(root.paths().hostsFile()).find("0.0.0.0 " + domain + "\n") != std::string::npos;
    }
    Moment heartbeat() const { return DaemonState::load(root.paths().stateFile()).updatedAt; }
};

struct CommandTurnTest : ::testing::Test, TurnHarness {
    LogRecorder logs;
};

TEST_F(CommandTurnTest, ACommandArrivingBetweenTicksIsInForceAndAnsweredBeforeTheNextTick) {
    fakes.platform().inboxEvents = std::make_unique<InotifyFileEvents>();
    daemon.tickOnce();
    // The first wait starts the watch and looks at the inbox once.
    EXPECT_FALSE(daemon.awaitCommands());
    dropAdd("between", "late.example");

    // The real watch wakes the loop at once: no fake time passes, no tick runs.
    EXPECT_FALSE(daemon.awaitCommands());
    EXPECT_TRUE(fakes.clock->sleeps.empty());
    ASSERT_TRUE(answer("between"));
    EXPECT_TRUE(answer("between")->ok);
    EXPECT_TRUE(hostsBlock("late.example"));
    // What is blocked changed, so state.json was rewritten with it.
    EXPECT_EQ(heartbeat(), std::chrono::floor<std::chrono::seconds>(fakes.clock->now()));
}

TEST_F(CommandTurnTest, ABurstLargerThanOneTurnIsServedInNameOrderBeforeTheNextTick) {
    daemon.tickOnce();
    const size_t burst = CommandChannel::commandsPerTick + 6;
    const auto idOf = [](size_t n) {
        char id[8];
        std::snprintf(id, sizeof id, "%03zu", n);
        return std::string(id);
    };
    std::vector<std::string> sites;
    // Dropped last to first: the inbox, not the arrival, gives the order.
    for (size_t n = burst; n-- > 0;) dropAdd(idOf(n), "site" + idOf(n) + ".example");
    for (size_t n = 0; n < burst; ++n) sites.push_back("site" + idOf(n) + ".example");
    fakes.inboxEvents->arrivals = 1;

    EXPECT_FALSE(daemon.awaitCommands());
    EXPECT_TRUE(fakes.clock->sleeps.empty());
    for (size_t n = 0; n < burst; ++n) EXPECT_TRUE(answer(idOf(n))) << idOf(n);
    // Each add appended its site: the list shows the order they were handled in.
    const std::vector<std::string>& blocklist = parts.store.config().blocklist;
    ASSERT_GE(blocklist.size(), burst);
    EXPECT_EQ(std::vector<std::string>(blocklist.end() - std::ptrdiff_t(burst), blocklist.end()), sites);
    EXPECT_TRUE(hostsBlock(sites.back()));
}

// The same ticks with and without a command between every two: the heartbeats
// and the process blocker's signals come at the same ticks.
TEST(CommandTurnTimingTest, AStreamOfCommandsMovesNeitherTheHeartbeatNorTheEscalation) {
    struct Timeline {
        std::vector<Moment> heartbeats;
        std::vector<std::pair<size_t, int>> signals;  // tick, signal
    };
    const auto run = [](bool withCommands) {
        TurnHarness harness;
        // A blocked application that ignores SIGTERM.
        harness.fakes.processTable->processes = {{4711, "/opt/stubborn/Stubborn"}};
        harness.fakes.appIdentity->own(4711);
        Timeline timeline;
        for (size_t tick = 0; tick < 40; ++tick) {
            harness.daemon.tickOnce();
            if (timeline.heartbeats.empty() || timeline.heartbeats.back() != harness.heartbeat())
                timeline.heartbeats.push_back(harness.heartbeat());
            for (const auto& sent : harness.fakes.processTable->signals)
                timeline.signals.push_back({tick, sent.second});
            harness.fakes.processTable->signals.clear();
            if (withCommands) {
                // Halfway to the next tick, an add of a site already blocked: answered, nothing changes.
                harness.fakes.clock->advance(1.25);
                const std::string id = "stream" + std::to_string(tick);
                harness.dropAdd(id, "known.example");
                harness.fakes.inboxEvents->arrivals = 1;
                EXPECT_FALSE(harness.daemon.awaitCommands());
                EXPECT_TRUE(harness.answer(id));
            }
            while (!harness.daemon.awaitCommands()) {
            }
        }
        return timeline;
    };
    const Timeline quiet = run(false);
    const Timeline busy = run(true);
    EXPECT_EQ(quiet.heartbeats.size(), 3u);  // the first tick, then every 15
    EXPECT_EQ(busy.heartbeats, quiet.heartbeats);
    ASSERT_GE(quiet.signals.size(), 2u);
    EXPECT_EQ(quiet.signals[0], (std::pair<size_t, int>{0, SIGTERM}));
    EXPECT_EQ(quiet.signals[1], (std::pair<size_t, int>{3, SIGKILL}));  // the first tick more than 5 s on
    EXPECT_EQ(busy.signals, quiet.signals);
}

}  // namespace
}  // namespace vantry
