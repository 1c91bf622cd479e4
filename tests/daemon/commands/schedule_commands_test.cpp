// postponeBreak, pause, resume and endBreak through the command handlers, on a fake
// clock in New York: the fixture starts at 2025-03-04 08:00Z, 03:00 local, a Tuesday.

#include "command_fixture.hpp"
#include "core/pause_state.hpp"
#include "core/stats_files.hpp"
#include "daemon/stats/stats_recorder.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

// Sends break and pause commands at chosen moments and checks the answer, the state in memory, the
// files on disk and the log. The handlers raise flags in `due` to ask for a heartbeat or a
// statistics flush, and the hosts block follows at the next `daemon.tick()`, so tests that look at
// the block tick first. Break windows are written in New York time while the expected moments are
// in UTC, five hours ahead on this date.
constexpr const char* today = "2025-03-04";

Moment utc(int hour, int minute) { return Calendar::named("UTC").moment(2025, 3, 4, hour, minute, 0); }

// Leaves the id and the days as a new `BreakWindow` has them. Overrides refer to windows by id, so
// two windows made here must differ in it.
BreakWindow window(std::string name, std::string start, std::string end) {
    BreakWindow result;
    result.name = std::move(name);
    result.start = std::move(start);
    result.end = std::move(end);
    return result;
}

struct ScheduleCommandsTest : CommandFixture {
    void SetUp() override {
        CommandFixture::SetUp();
        configure();
        // 10:00 to 10:30 in New York: 15:00Z to 15:30Z.
        editConfig([](StoredConfig& config) {
            config.breaks = {window("Coffee", "10:00", "10:30")};
            config.blocklist = {"focus.example"};
        });
        // Preparation may already have raised flags; clearing them means that a flag seen later
        // comes from the test's own commands.
        due = {};
    }

    CommandEnvelope postpone(std::optional<int64_t> minutes) {
        CommandEnvelope result = envelope(CommandAction::postponeBreak);
        result.postponeMinutes = minutes;
        return result;
    }

    // `given` defaults to the right password; an explicit nullopt sends the command without one.
    CommandEnvelope pause(std::optional<int64_t> minutes, std::optional<std::string> given = password) {
        CommandEnvelope result = withPassword(CommandAction::pause, std::move(given));
        result.pauseMinutes = minutes;
        return result;
    }

    // Counted in memory; the tick writes them when the command says a flush is due.
    const DailyStats& counted() const { return parts.stats.today(); }

    // A load that throws reads as no pause, so this cannot tell an unreadable file from an absent
    // one. Tests that need the file to be gone ask `exists` as well.
    std::optional<Moment> storedPause() const {
        try {
            return PauseState::load(root.paths().pauseFile()).until;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
};

TEST_F(ScheduleCommandsTest, NotConfiguredTextsDifferBetweenActions) {
    // Takes back the configuration made in `SetUp`. The pause set next gives the refused commands
    // something to leave alone and `resume` something to end.
    DaemonHarness::configure(StoredConfig::empty());
    setPause(utc(9, 0));
    expectFailure(handle(postpone(10)), "Vantry is not configured yet.");
    expectFailure(handle(envelope(CommandAction::endBreak)), "Vantry is not configured yet.");
    expectFailure(handle(pause(10)), "Vantry is not configured yet \u2014 run Setup first.");
    // The refused pause did not replace the earlier one: from 08:00Z, ten minutes would have ended
    // at 08:10Z.
    EXPECT_EQ(pausedUntil(), utc(9, 0));
    // resume needs no configuration at all.
    expectSuccess(handle(envelope(CommandAction::resume)), "Blocking resumed.");
}

TEST_F(ScheduleCommandsTest, PostponeRefusals) {
    struct Case {
        const char* name;
        Moment at;
        std::optional<int64_t> minutes;
        std::vector<int64_t> days;
        const char* error;
    };
    const char* positive = "Postpone requires a positive number of minutes.";
    // 15:10Z is 10:10 in New York, inside the 10:00 to 10:30 break. The day in the last case is
    // neither today nor tomorrow; that edit is not undone between cases, so a case that needs
    // today's break has to stand before it.
    const std::vector<Case> cases = {
        {"absent", utc(8, 0), std::nullopt, {}, positive},
        {"zero", utc(8, 0), 0, {}, positive},
        {"negative", utc(8, 0), -5, {}, positive},
        {"during the break",
         utc(15, 10),
         10,
         {},
         "A break is already running \u2014 you can only postpone a break before it starts."},
        {"no break before the end of tomorrow",
         utc(8, 0),
         10,
         {1},
         "There is no upcoming break to postpone."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.clock->set(c.at);
        if (!c.days.empty()) editConfig([&](StoredConfig& config) { config.breaks[0].days = c.days; });
        expectFailure(handle(postpone(c.minutes)), c.error);
        EXPECT_TRUE(overrides().overrides.empty());
        EXPECT_FALSE(due.heartbeat);
    }
    EXPECT_EQ(counted().postponements, 0);
}

TEST_F(ScheduleCommandsTest, PostponeIsCappedAndAccumulates) {
    const Uuid coffee = config().breaks[0].id;
    // One command moves a break by at most 720 minutes: 15:00Z plus twelve hours is 03:00Z on 5
    // March, which is still 22:00 on 4 March in New York.
    expectSuccess(handle(postpone(1000)), "Postponed by 720 minutes.");
    ASSERT_EQ(overrides().overrides.size(), 1u);
    EXPECT_EQ(overrides().overrides[0].windowID, coffee);
    EXPECT_EQ(overrides().overrides[0].dayKey, today);
    EXPECT_EQ(overrides().overrides[0].delayMinutes, 720);
    // Overrides reach the disk while the command is handled, without waiting for a tick.
    EXPECT_EQ(OverrideSheet::load(root.paths().overridesFile()), overrides());
    EXPECT_TRUE(due.heartbeat);
    EXPECT_TRUE(logs.contains("break \u201c" + std::string("Coffee") +
                              "\u201d postponed by 720 min (now at 2025-03-05 03:00:00 +0000)"));

    // The moved break is still ahead (03:00Z tomorrow): postponing again adds to it.
    expectSuccess(handle(postpone(5)), "Postponed by 5 minutes.");
    EXPECT_EQ(overrides().overrides.size(), 1u);
    // The cap applies to each command and not to the sum, so 720 and 5 make 725, kept in the one
    // entry for this window and day.
    EXPECT_EQ(overrides().overrides[0].delayMinutes, 725);
    EXPECT_TRUE(
        logs.contains("break \u201cCoffee\u201d postponed by 5 min (now at 2025-03-05 03:05:00 +0000)"));

    const DailyStats stats = counted();
    EXPECT_EQ(stats.postponements, 2);
    // Counts the minutes granted, 720 and 5, not the 1005 asked for.
    EXPECT_EQ(stats.postponedMinutes, 725);
}

TEST_F(ScheduleCommandsTest, PostponingAMergedBreakMovesEveryWindowOfIt) {
    editConfig([](StoredConfig& config) {
        // The windows overlap from 10:15 to 10:30 and so form one break from 10:00 to 11:00. The
        // delay is stored per window, and giving both the same 15 minutes keeps them together.
        config.breaks = {window("Tea", "10:00", "10:30"), window("Walk", "10:15", "11:00")};
    });
    expectSuccess(handle(postpone(15)), "Postponed by 15 minutes.");
    ASSERT_EQ(overrides().overrides.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const BreakOverride& entry = overrides().overrides[i];
        EXPECT_EQ(entry.dayKey, today);
        EXPECT_EQ(entry.delayMinutes, 15);
        EXPECT_FALSE(entry.endedAt.has_value());
    }
    // Rules out two entries for the same window, which the checks in the loop would let through.
    EXPECT_NE(overrides().overrides[0].windowID, overrides().overrides[1].windowID);
}

TEST_F(ScheduleCommandsTest, PauseIsCappedAndReplacesThePauseInForce) {
    // Puts the block in place first; otherwise finding it absent after the pause would prove
    // nothing.
    daemon.tick();
    ASSERT_TRUE(hostsBlock("focus.example"));
    expectSuccess(handle(pause(600)), "Blocking paused for 480 minutes.");
    // The 600 minutes are cut to 480, and eight hours from 08:00Z is 16:00Z.
    EXPECT_EQ(pausedUntil(), utc(16, 0));
    EXPECT_EQ(storedPause(), utc(16, 0));
    EXPECT_TRUE(due.heartbeat);
    EXPECT_TRUE(logs.contains("blocking paused for 480 min (until 2025-03-04 16:00:00 +0000)"));
    EXPECT_TRUE(due.statisticsFlush);
    daemon.tick();
    EXPECT_FALSE(hostsBlock("focus.example"));  // lifted by the tick's pass

    fakes.clock->set(utc(9, 0));
    expectSuccess(handle(pause(10)), "Blocking paused for 10 minutes.");
    // The new pause runs from the current time and may shorten the old one: 09:00Z plus ten
    // minutes replaces 16:00Z.
    EXPECT_EQ(pausedUntil(), utc(9, 10));
    EXPECT_EQ(storedPause(), utc(9, 10));
    EXPECT_EQ(counted().pauses, 2);
}

TEST_F(ScheduleCommandsTest, PauseChecksThePasswordBeforeTheMinutes) {
    struct Case {
        const char* name;
        std::optional<int64_t> minutes;
        std::optional<std::string> password;
        const char* error;
        size_t failedAttempts;
    };
    // The counts are running totals, so the order of the cases matters. A missing password counts
    // as a failed attempt just as a wrong one does; a right password with unusable minutes neither
    // adds to the total nor resets it.
    const std::vector<Case> cases = {
        {"wrong password and no minutes", std::nullopt, "wrong", "Incorrect password.", 1},
        {"no password", 30, std::nullopt, "Incorrect password.", 2},
        {"right password, no minutes", std::nullopt, password, "Pause requires a positive number of minutes.",
         2},
        {"right password, zero", 0, password, "Pause requires a positive number of minutes.", 2},
        {"right password, negative", -30, password, "Pause requires a positive number of minutes.", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectFailure(handle(pause(c.minutes, c.password)), c.error);
        EXPECT_EQ(failedAttempts(), c.failedAttempts);
        EXPECT_FALSE(pausedUntil().has_value());
    }
    EXPECT_FALSE(exists(root.paths().pauseFile()));
    EXPECT_EQ(counted().pauses, 0);
}

TEST_F(ScheduleCommandsTest, Resume) {
    // With nothing to end, the command still succeeds but leaves no trace: no file, no heartbeat
    // and no log line.
    expectSuccess(handle(envelope(CommandAction::resume)), "Blocking was not paused.");
    EXPECT_FALSE(exists(root.paths().pauseFile()));
    EXPECT_FALSE(due.heartbeat);
    EXPECT_TRUE(logs.lines().empty());

    // A pause whose end has passed but that nothing has cleared yet still counts.
    setPause(utc(7, 0));
    // Makes sure that the expired pause is on disk, so that its absence below is the work of
    // `resume`.
    ASSERT_TRUE(exists(root.paths().pauseFile()));
    expectSuccess(handle(envelope(CommandAction::resume)), "Blocking resumed.");
    EXPECT_FALSE(pausedUntil().has_value());
    EXPECT_FALSE(exists(root.paths().pauseFile()));
    EXPECT_TRUE(due.heartbeat);
    EXPECT_EQ(logs.count("pause ended early \u2014 blocking resumed"), 1u);
}

TEST_F(ScheduleCommandsTest, EndBreak) {
    struct Case {
        const char* name;
        Moment at;
        bool paused;
        std::optional<std::string> error;
        bool endsBreak;
        std::optional<std::string> log;
    };
    const std::vector<Case> cases = {
        {"focus without a pause", utc(8, 0), false, "Blocking is already active.", false, std::nullopt},
        {"focus while paused", utc(8, 0), true, std::nullopt, false,
         "pause cleared by the user \u2014 blocking started"},
        {"on a break", utc(15, 10), false, std::nullopt, true,
         "break \u201cCoffee\u201d ended early by the user (was due to end at 2025-03-04 15:30:00 +0000)"},
        {"on a break while paused", utc(15, 10), true, std::nullopt, true,
         "break \u201cCoffee\u201d ended early by the user (was due to end at 2025-03-04 15:30:00 +0000)"
         " \u2014 pause cleared as well"},
    };
    int64_t endedEarly = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.clock->set(c.at);
        ASSERT_TRUE(parts.store.replaceConfig(parts.store.config(), true).ok());
        setPause(c.paused ? std::optional<Moment>(utc(17, 0)) : std::nullopt);
        daemon.tick();
        // Paused or on a break, the block is lifted before the command.
        if (!c.error) {
            ASSERT_FALSE(hostsBlock("focus.example"));
        }
        due = {};
        logs.clear();

        const CommandResponse response = handle(envelope(CommandAction::endBreak));
        if (c.error) {
            expectFailure(response, *c.error);
            EXPECT_FALSE(due.heartbeat);
        } else {
            expectSuccess(response, "Blocking started.");
            EXPECT_TRUE(due.heartbeat);
            EXPECT_FALSE(pausedUntil().has_value());
            EXPECT_FALSE(exists(root.paths().pauseFile()));
        }
        if (c.log) {
            EXPECT_EQ(logs.count(*c.log), 1u);
        }
        if (c.endsBreak) {
            ++endedEarly;
            ASSERT_EQ(overrides().overrides.size(), 1u);
            EXPECT_EQ(overrides().overrides[0].windowID, config().breaks[0].id);
            EXPECT_EQ(overrides().overrides[0].dayKey, today);
            EXPECT_EQ(overrides().overrides[0].endedAt, c.at);
            EXPECT_EQ(OverrideSheet::load(root.paths().overridesFile()), overrides());
        } else {
            EXPECT_TRUE(overrides().overrides.empty());
        }
        EXPECT_EQ(counted().breaksEndedEarly, endedEarly);
        daemon.tick();
        EXPECT_TRUE(hostsBlock("focus.example"));
    }
}

}  // namespace
}  // namespace vantry
