/*
 * Drives the daemon by hand, one loop or tick at a time, on a fake clock and checks what it leaves
 * behind: log lines, the time in the state file, answers in the outbox. A loop is a tick followed
 * by a two-second sleep, so the resume tests use loops, while the tests of a failing step and of
 * commands call the tick alone and move the clock themselves. The fixture prepares the daemon
 * before each test, and the configuration goes in before the tick that has to act on it.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "core/command_response.hpp"
#include "core/daemon_state.hpp"
#include "core/password_hasher.hpp"
#include "core/unique_fd.hpp"
#include "daemon/lifecycle/daemon.hpp"
#include "support/daemon_harness.hpp"
#include "support/log_recorder.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

struct DaemonFixture : ::testing::Test, DaemonHarness {
    LogRecorder logs;

    void SetUp() override { daemon.prepare(); }
    // Read back from disk at each call, so the tests see the heartbeat that was really written and
    // not a value held in memory.
    Moment stateUpdatedAt() const { return DaemonState::load(root.paths().stateFile()).updatedAt; }
    size_t resumeLines() const { return logs.count("resumed after ", true); }
};

TEST_F(DaemonFixture, ResumeIsAGapOfMoreThanTenSecondsBetweenTicks) {
    struct Case {
        double gap;        // seconds that really passed (a sleep moves both clocks)
        const char* line;  // nullptr: no resume
    };
    const std::vector<Case> cases = {
        {2.0, nullptr},
        {10.0, nullptr},
        {10.5, "resumed after 10 s without ticking (sleep or stall); heartbeat refreshed"},
        {3605.9, "resumed after 3605 s without ticking (sleep or stall); heartbeat refreshed"},
    };
    // Gives the first case an earlier loop to measure from; without one no gap would count as a
    // resume.
    daemon.loopOnce();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        daemon.loopOnce();  // ends with a sleep of 2 s
        logs.clear();
        // The sleep that ended the last loop already took 2 s of the gap, so only the rest is
        // added: 10.5 s needs 8.5 s more. Exactly 10 s is still no resume, and the logged figure
        // drops the fraction, 3605.9 becoming 3605.
        fakes.clock->advance(c.gap - Daemon::tickInterval);
        const Moment at = fakes.clock->now();
        daemon.loopOnce();
        if (c.line) {
            EXPECT_TRUE(logs.contains(c.line));
            // The heartbeat ran in the resumed tick (state.json keeps whole seconds).
            EXPECT_EQ(stateUpdatedAt(), std::chrono::floor<std::chrono::seconds>(at));
        } else {
            EXPECT_EQ(resumeLines(), 0u);
            EXPECT_NE(stateUpdatedAt(), at);
        }
    }
}

// Setting the clock moves the wall clock alone: a step either way is no resume.
TEST_F(DaemonFixture, AClockSetForwardOrBackIsNotAResume) {
    daemon.loopOnce();
    for (const double step : {3600.0, -7200.0}) {
        SCOPED_TRACE(step);
        fakes.clock->set(adding(fakes.clock->now(), step));
        daemon.loopOnce();
        EXPECT_EQ(resumeLines(), 0u);
    }
    // The text is only the beginning of the logged line, hence the true. The count runs over both
    // steps, so the step back must not be reported as a forward one.
    EXPECT_EQ(logs.count("wall clock stepped forward by 3600 s", true), 1u);
}

TEST_F(DaemonFixture, FirstTickIsNeverAResume) {
    // An hour passes after the preparation but before any loop, so there is no earlier tick for it
    // to be a gap from.
    fakes.clock->advance(3600);
    daemon.loopOnce();
    EXPECT_EQ(resumeLines(), 0u);
}

TEST_F(DaemonFixture, LoopSleepsTwoSecondsAndMeasuresTheGapFromTheLastLoop) {
    daemon.loopOnce();
    EXPECT_EQ(fakes.clock->sleeps, std::vector<double>{2.0});
    // 2 s of sleep and these 8.5 s make 10.5 s, past the limit of ten. Measured from the end of
    // the sleep it would be 8.5 s and no resume.
    fakes.clock->advance(8.5);
    daemon.loopOnce();
    EXPECT_TRUE(logs.contains("resumed after 10 s without ticking (sleep or stall); heartbeat refreshed"));
}

// No single fault may end the daemon: the step is logged, the tick goes on.
TEST_F(DaemonFixture, AStepThatThrowsIsLoggedAndTheTickGoesOn) {
    StoredConfig config = StoredConfig::empty();
    config.password = PasswordHasher::makeRecord("correct horse", 1000);
    BlockedApp game;
    game.name = "Game";
    // A blocked application gives the enforcement step a reason to list the processes, which is
    // where the failure set below strikes.
    config.appBlocklist = {game};
    configure(config);
    fakes.processTable->failure = "process table unreadable";
    daemon.tick();
    EXPECT_TRUE(logs.contains("ERROR in the enforcement step: process table unreadable"));
    // The tick alone does not sleep, so the clock still shows the time at which the heartbeat must
    // have been written despite the failed step.
    EXPECT_EQ(stateUpdatedAt(), std::chrono::floor<std::chrono::seconds>(fakes.clock->now()));
}

// A command's effect is put in force by the tick's one enforcement pass, before its
// answer is written: one read of the hosts file and one listing of the processes.
TEST_F(DaemonFixture, OneCommandInATickCostsOneEnforcementPass) {
    constexpr uid_t consoleUID = 4242;
    fakes.consoleUser->uid = consoleUID;
    fakes.clock->set(Calendar::named("America/New_York").moment(2025, 3, 4, 11, 0, 0));
    StoredConfig config = StoredConfig::empty();
    config.password = PasswordHasher::makeRecord("correct horse", 1000);
    config.blocklist = {"example.com"};
    BlockedApp game;
    game.name = "Game";
    config.appBlocklist = {game};
    BreakWindow lunch;
    lunch.start = "12:00";
    lunch.end = "12:30";
    config.breaks = {lunch};
    configure(config);
    // Puts the configuration in force first, so that the passes counted below are those of the
    // commands and not of the initial block.
    daemon.tick();

    // The cases share one daemon and build on each other: the ten-minute pause is still running
    // when the resume arrives 2 s later, and lifting it brings the listing back.
    const struct {
        const char* name;
        const char* command;
        size_t listings;  // none while paused: there is no application to close
    } cases[] = {
        {"postpone", R"("action": "postponeBreak", "postponeMinutes": 5)", 1},
        {"add", R"("action": "addBlocked", "blocklist": ["another.example"])", 1},
        {"pause", R"("action": "pause", "pauseMinutes": 10, "password": "correct horse")", 0},
        {"resume", R"("action": "resume")", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        ASSERT_TRUE(watch.valid());
        // A watch follows the inode and not the path, so it is set anew for each case in case the
        // hosts file was replaced by the one before. Events of earlier cases stay behind in their
        // own closed descriptor.
        ASSERT_GE(::inotify_add_watch(watch.get(), root.paths().hostsFile().c_str(), IN_OPEN), 0);
        const size_t listingsBefore = fakes.processTable->listings;
        const std::filesystem::path file = root.write(root.paths().inboxDir() / "cmd-one.json",
                                                      std::string(R"({"id": "one", )") + c.command + "}");
        // The command has to come from the user at the console, 4242 here. Giving a file to
        // another user needs root privileges.
        ASSERT_EQ(::chown(file.c_str(), consoleUID, consoleUID), 0);
        fakes.clock->advance(2);
        daemon.tick();

        EXPECT_TRUE(CommandResponse::decode(json::parseFile(root.paths().outboxDir() / "resp-one.json")).ok);
        EXPECT_EQ(fakes.processTable->listings - listingsBefore, c.listings);
        size_t opens = 0;
        alignas(inotify_event) char events[4096];
        // The descriptor does not block, so the read fails once the queue is empty and ends the
        // loop. One read can return several events of varying length, each followed by len bytes
        // of name.
        for (ssize_t got; (got = ::read(watch.get(), events, sizeof events)) > 0;) {
            for (char* at = events; at < events + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->mask & IN_OPEN) ++opens;
                at += sizeof(inotify_event) + event->len;
            }
        }
        EXPECT_EQ(opens, 1u);
    }
}

}  // namespace
}  // namespace vantry
