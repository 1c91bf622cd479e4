// The locks a user sets against themselves, through the command handlers and the tick, on a
// fake clock in New York: the fixture starts at 2025-03-04 08:00Z, 03:00 local.

#include "command_fixture.hpp"
#include "core/daemon_state.hpp"
#include "core/pending_request.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

const char* lockedText = "Locked until 04:00 \u2014 only stricter changes are accepted";

struct LockCommandsTest : CommandFixture {
    void SetUp() override {
        CommandFixture::SetUp();
        configure();
        editConfig([](StoredConfig& config) { config.blocklist = {"focus.example"}; });
        fakes.consoleUser->uid = consoleUID;
        daemon.tickOnce();
        due = {};
        logs.clear();
    }

    static CommandEnvelope lock(std::optional<int64_t> minutes, std::optional<Moment> until = {}) {
        CommandEnvelope result = envelope(CommandAction::lock);
        result.minutes = minutes;
        result.until = until;
        return result;
    }
    static CommandEnvelope delay(int64_t minutes) {
        CommandEnvelope result = withPassword(CommandAction::setDelay);
        result.minutes = minutes;
        return result;
    }
    static CommandEnvelope pause(int64_t minutes, std::optional<std::string> given = password) {
        CommandEnvelope result = withPassword(CommandAction::pause, std::move(given));
        result.pauseMinutes = minutes;
        return result;
    }
    static CommandEnvelope add(std::string site) {
        CommandEnvelope result = envelope(CommandAction::addBlocked);
        result.blocklist = {{std::move(site)}};
        return result;
    }

    // Ticks with the wall clock at `moment` local, boot clock and all (time really passed).
    void tickAt(Moment moment) {
        fakes.clock->advance(secondsBetween(fakes.clock->now(), moment));
        daemon.tickOnce();
    }
    std::vector<Moment> pendingTimes() const {
        std::vector<Moment> times;
        for (const PendingSummary& summary : parts.handlers.commitment().pending)
            times.push_back(summary.takesEffectAt);
        return times;
    }
};

TEST_F(LockCommandsTest, ALockRefusesEveryLooseningAndTakesEveryTightening) {
    expectSuccess(handle(lock(60)), "Locked until 04:00 \u2014 only stricter changes are accepted.");
    EXPECT_EQ(config().commitment.lockedUntil, harnessDay(4, 0));
    EXPECT_EQ(StoredConfig::load(root.paths().configFile()).commitment.lockedUntil, harnessDay(4, 0));
    EXPECT_EQ(commandLines(),
              std::vector<std::string>{"locked until 2025-03-04 09:00:00 +0000 \u2014 only stricter changes "
                                       "are accepted"});

    struct Case {
        const char* name;
        CommandEnvelope command;
        std::optional<std::string> error;  // absent: accepted
    };
    CommandEnvelope browserOff = withPassword(CommandAction::setBrowserDNSLock);
    browserOff.lockBrowserDNS = false;
    CommandEnvelope dropSite = withPassword(CommandAction::update);
    dropSite.blocklist = std::vector<std::string>{};
    const Case cases[] = {
        {"pause with the password", pause(10), lockedText},
        {"pause without it", pause(10, std::nullopt), lockedText},
        {"update dropping the site", dropSite, lockedText},
        {"browser lock off", browserOff, lockedText},
        {"uninstall", withPassword(CommandAction::uninstall), lockedText},
        {"a shorter lock", lock(10), lockedText},
        {"add", add("more.example"), std::nullopt},
        {"a longer lock", lock(std::nullopt, harnessDay(5, 0)), std::nullopt},
        {"a delay", delay(30), std::nullopt},
        {"cancel", envelope(CommandAction::cancel), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResponse response = handle(c.command);
        EXPECT_EQ(response.ok, !c.error);
        EXPECT_EQ(response.error, c.error);
    }
    // Refused before any password was looked at: nothing counted, nothing changed.
    EXPECT_EQ(failedAttempts(), 0u);
    EXPECT_FALSE(pausedUntil());
    EXPECT_TRUE(parts.pending.requests().empty());
    EXPECT_FALSE(exists(root.paths().uninstallRequestFile()));
    EXPECT_EQ(config().blocklist, (std::vector<std::string>{"focus.example", "more.example"}));
    EXPECT_EQ(config().commitment, (CommitmentLock{.lockedUntil = harnessDay(5, 0), .delayMinutes = 30}));
}

TEST_F(LockCommandsTest, AClockSetForwardDoesNotEndALock) {
    expectSuccess(handle(lock(60)), "Locked until 04:00 \u2014 only stricter changes are accepted.");
    // Someone sets the wall clock three hours on: the schedule's time keeps to the boot clock.
    fakes.clock->set(harnessDay(6, 0));
    daemon.tickOnce();
    expectFailure(handle(pause(10)), lockedText);
    EXPECT_EQ(parts.handlers.commitment().lockedUntil, harnessDay(4, 0));
    // Nor does it when a command arrives between the step and the next tick.
    daemon.awaitCommands();  // the watch starts
    fakes.clock->set(harnessDay(9, 0));
    CommandEnvelope between = pause(10);
    between.id = "between";
    const std::filesystem::path staged =
        root.write(root.paths().inboxDir() / ".between", json::encode(between.encode()));
    ASSERT_EQ(::chown(staged.c_str(), consoleUID, consoleUID), 0);
    std::filesystem::rename(staged, root.paths().inboxDir() / "cmd-between.json");
    fakes.inboxEvents->arrivals = 1;
    EXPECT_FALSE(daemon.awaitCommands());
    EXPECT_EQ(CommandResponse::decode(json::parseFile(root.paths().outboxDir() / "resp-between.json")).error,
              std::optional<std::string>(lockedText));
    daemon.tickOnce();
    // An hour really passes: the lock is over.
    fakes.clock->advance(3601);
    daemon.tickOnce();
    expectSuccess(handle(pause(10)), "Blocking paused for 10 minutes.");
    EXPECT_EQ(parts.handlers.commitment(), CommitmentStatus{});
}

TEST_F(LockCommandsTest, ADelayHoldsLooseningUntilItsTimeAcrossARestart) {
    expectSuccess(handle(delay(30)), "Loosening changes wait 30 minutes.");
    expectSuccess(handle(pause(10)),
                  "Pause requested \u2014 takes effect at 03:30; vantryctl cancel to withdraw");
    // A second request keeps its own time and leaves the first's alone.
    tickAt(harnessDay(3, 1));
    expectSuccess(handle(pause(5)),
                  "Pause requested \u2014 takes effect at 03:31; vantryctl cancel to withdraw");
    EXPECT_EQ(pendingTimes(), (std::vector<Moment>{harnessDay(3, 30), harnessDay(3, 31)}));
    // Waiting needs the password all the same.
    expectFailure(handle(pause(10, "wrong password")), "Incorrect password.");
    EXPECT_EQ(pendingTimes().size(), 2u);
    // Tightening is taken at once, and so is a longer delay.
    expectSuccess(handle(add("more.example")), "Added 1 site and 0 apps.");
    expectSuccess(handle(delay(45)), "Loosening changes wait 45 minutes.");

    // On disk before the answer, without the password.
    const std::string file = TempRoot::read(root.paths().pendingRequestsFile());
    EXPECT_EQ(file.find(password), std::string::npos);
    EXPECT_EQ(PendingRequests::load(root.paths().pendingRequestsFile()).requests.size(), 2u);
    EXPECT_EQ(testing::modeOf(root.paths().pendingRequestsFile()), 0600u);
    daemon.tickOnce();
    ASSERT_FALSE(fakes.notifier->sent.empty());
    EXPECT_EQ(fakes.notifier->sent.front(),
              (FakeNotifier::Sent{consoleUID, "Pause requested",
                                  "Takes effect at 03:30; vantryctl cancel to withdraw."}));
    const DaemonState state = DaemonState::load(root.paths().stateFile());
    EXPECT_EQ(state.delayMinutes, 45);
    ASSERT_EQ(state.pending.size(), 2u);
    EXPECT_EQ(state.pending[0],
              (PendingSummary{"pause", "a pause of 10 minutes", harnessDay(3, 0), harnessDay(3, 30)}));

    // A second before its time, nothing loosens; a restart there changes nothing.
    tickAt(harnessDay(3, 29, 59));
    EXPECT_FALSE(pausedUntil());
    EXPECT_TRUE(hostsBlock("focus.example"));
    Subsystems restartedParts(root.paths(), fakes.platform(),
                              DaemonSettings{"127.0.0.1", 0, "America/New_York"});
    Daemon restarted(restartedParts);
    restarted.prepare();
    restarted.tickOnce();
    EXPECT_FALSE(restartedParts.store.pausedUntil());
    EXPECT_EQ(restartedParts.pending.requests().size(), 2u);
    fakes.clock->advance(1);
    restarted.tickOnce();
    EXPECT_EQ(restartedParts.store.pausedUntil(), harnessDay(3, 40));
    EXPECT_FALSE(hostsBlock("focus.example"));
    EXPECT_EQ(restartedParts.pending.requests().size(), 1u);
    fakes.clock->advance(60);
    restarted.tickOnce();
    EXPECT_EQ(restartedParts.store.pausedUntil(), harnessDay(3, 36));
    EXPECT_FALSE(exists(root.paths().pendingRequestsFile()));
}

TEST_F(LockCommandsTest, ShorterDelaysWaitAndWhatWaitsCanBeWithdrawn) {
    expectSuccess(handle(delay(30)), "Loosening changes wait 30 minutes.");
    expectSuccess(handle(delay(0)),
                  "Shorter delay requested \u2014 takes effect at 03:30; vantryctl cancel to withdraw");
    EXPECT_EQ(config().commitment.delayMinutes, 30);
    CommandEnvelope changePassword = withPassword(CommandAction::update);
    changePassword.blocklist = std::vector<std::string>{};
    changePassword.newPassword = "another password";
    expectFailure(handle(changePassword),
                  "A new password cannot wait with the rest of a change: set it in a change of its own.");
    expectSuccess(handle(pause(10)),
                  "Pause requested \u2014 takes effect at 03:30; vantryctl cancel to withdraw");

    // Withdrawn without the password.
    expectSuccess(handle(envelope(CommandAction::cancel)), "Withdrawn: no delay, a pause of 10 minutes.");
    expectSuccess(handle(envelope(CommandAction::cancel)), "Nothing was pending.");
    EXPECT_FALSE(exists(root.paths().pendingRequestsFile()));
    tickAt(harnessDay(3, 31));
    EXPECT_EQ(config().commitment.delayMinutes, 30);
    EXPECT_FALSE(pausedUntil());

    // An uninstall carried out is handed to the tick as an accepted one is.
    expectSuccess(handle(withPassword(CommandAction::uninstall)),
                  "Uninstall requested \u2014 takes effect at 04:01; vantryctl cancel to withdraw");
    EXPECT_FALSE(exists(root.paths().uninstallRequestFile()));
    fakes.clock->advance(30 * 60);
    parts.handlers.carryOutDue(due);
    EXPECT_EQ(due.uninstall, std::optional<bool>(false));
    EXPECT_TRUE(exists(root.paths().uninstallRequestFile()));
    EXPECT_EQ(commandLines().back(), "pending request carried out: uninstalling");
    ASSERT_EQ(::unlink(root.paths().uninstallRequestFile().c_str()), 0);
    due = {};

    // Carried out, a shorter delay is the delay.
    expectSuccess(handle(delay(5)),
                  "Shorter delay requested \u2014 takes effect at 04:31; vantryctl cancel to withdraw");
    tickAt(harnessDay(4, 31));
    EXPECT_EQ(config().commitment.delayMinutes, 5);
    EXPECT_EQ(commandLines().back(), "pending request carried out: a delay of 5 minutes");
}

TEST_F(LockCommandsTest, WhatWaitsAlsoWaitsForALockToEnd) {
    expectSuccess(handle(delay(30)), "Loosening changes wait 30 minutes.");
    expectSuccess(handle(pause(10)),
                  "Pause requested \u2014 takes effect at 03:30; vantryctl cancel to withdraw");
    expectSuccess(handle(lock(60)), "Locked until 04:00 \u2014 only stricter changes are accepted.");
    EXPECT_EQ(pendingTimes(), std::vector<Moment>{harnessDay(4, 0)});
    tickAt(harnessDay(3, 45));
    EXPECT_FALSE(pausedUntil());
    tickAt(harnessDay(4, 0));
    EXPECT_EQ(pausedUntil(), harnessDay(4, 10));

    for (const CommandEnvelope& malformed :
         {lock(std::nullopt), lock(0), lock(7 * 24 * 60 + 1), lock(std::nullopt, harnessDay(3, 0)),
          lock(10, harnessDay(5, 0))}) {
        EXPECT_FALSE(handle(malformed).ok);
    }
    EXPECT_FALSE(handle(delay(24 * 60 + 1)).ok);
    EXPECT_EQ(config().commitment.lockedUntil, harnessDay(4, 0));
}

}  // namespace
}  // namespace vantry
