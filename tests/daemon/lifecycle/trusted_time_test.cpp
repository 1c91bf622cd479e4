/*
 * Moves a fake wall clock and a fake boot clock apart and checks which of them the trusted time
 * follows. Each check compares how far both have advanced since the last one: equal advances are a
 * tick or a sleep, a difference is a step of the wall clock. A step is either believed, and the
 * trusted time equals the wall clock, or kept out through an offset that is added to the wall
 * clock. That state is also kept in a record file, which a new instance takes on only within the
 * same boot.
 */
#include "daemon/lifecycle/trusted_time.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "core/atomic_file.hpp"
#include "support/fake_platform.hpp"
#include "support/log_recorder.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

using testing::FakeBootClock;
using testing::FakeClock;
using testing::LogRecorder;
using testing::TempRoot;

class TrustedTimeTest : public ::testing::Test {
  protected:
    // The first check sets the point from which later advances are measured, so a test can move
    // the clocks right afterwards. It also takes on a record left by an earlier instance, if there
    // is a usable one.
    std::unique_ptr<TrustedTime> started() {
        auto trusted = std::make_unique<TrustedTime>(clock, boot, record);
        trusted->check();
        return trusted;
    }
    // Moves the wall clock by `wall` seconds and the boot clock by `elapsed`.
    void move(double wall, double elapsed) {
        // Setting the fake clock changes the wall time alone, so the boot clock is moved
        // separately. Equal values mean time passing; the difference is the step.
        clock.set(adding(clock.now(), wall));
        clock.sinceBoot += elapsed;
    }
    // A tick later, with the wall clock set by `step` seconds on the way.
    TrustedTime::Check stepped(TrustedTime& trusted, double step) {
        move(2 + step, 2);
        return trusted.check();
    }

    // The order of these members matters: the record's path is built from the root, and the boot
    // clock holds on to the clock.
    TempRoot root;
    std::filesystem::path record = root.path() / "trusted-time.json";
    FakeClock clock;
    FakeBootClock boot{clock};
    LogRecorder logs;
};

TEST_F(TrustedTimeTest, WallAndBootAdvancesTellTicksSleepsAndSteps) {
    struct Case {
        const char* label;
        double wall;
        double elapsed;
        double step;  // expected
    };
    // Small differences count as slewing or drift: 0.8 s in a tick, or 1.5 s in an hour, where 500
    // ppm allows 1.8 s. Beyond the tolerance the whole difference is reported, so 3610 s against
    // 3600 s is a step of 10.
    const Case cases[] = {
        {"a tick", 2, 2, 0},
        {"a tick with the clock slewed", 2.8, 2, 0},
        {"a sleep of an hour", 3600, 3600, 0},
        {"a sleep with 500 ppm of drift", 3601.5, 3600, 0},
        {"a sleep and a step", 3610, 3600, 10},
        {"a tick and a step forward", 3602, 2, 3600},
        {"a tick and a step back", 2 - 7200, 2, -7200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Otherwise the next instance would carry on from the record of the case before.
        std::filesystem::remove(record);
        const auto trusted = started();
        move(c.wall, c.elapsed);
        const TrustedTime::Check check = trusted->check();
        EXPECT_DOUBLE_EQ(check.wallGap, c.wall);
        EXPECT_DOUBLE_EQ(check.bootGap, c.elapsed);
        EXPECT_NEAR(check.step, c.step, 1e-6);
    }
}

TEST_F(TrustedTimeTest, StepForwardKeepsTheTrustedTimeRunningWithTheBootClock) {
    const auto trusted = started();
    const Moment before = trusted->now();
    const TrustedTime::Check check = stepped(*trusted, 3600);
    EXPECT_DOUBLE_EQ(check.step, 3600);
    EXPECT_DOUBLE_EQ(check.bootGap, 2);  // not a sleep: the daemon must not take it for a resume
    EXPECT_EQ(trusted->now(), adding(before, 2));
    // The offset is the trusted time minus the wall clock: the wall went 3602 s ahead, the trusted
    // time 2 s, which leaves -3600.
    EXPECT_EQ(trusted->offset(), -3600);
    EXPECT_TRUE(
        logs.contains("wall clock stepped forward by 3600 s \u2014 the schedule keeps the trusted time, 3600 "
                      "s behind the wall clock"))
        << ::testing::PrintToString(logs.lines());

    // Time passes (a sleep too): the trusted time follows, the offset stays.
    move(600, 600);
    EXPECT_DOUBLE_EQ(trusted->check().step, 0);
    // 2 s from the tick with the step and 600 s from this move.
    EXPECT_EQ(trusted->now(), adding(before, 602));
    EXPECT_EQ(trusted->offset(), -3600);
}

TEST_F(TrustedTimeTest, StepBackDoesNotMoveTheTrustedTimeBack) {
    const auto trusted = started();
    const Moment before = trusted->now();
    stepped(*trusted, -7200);
    EXPECT_EQ(trusted->now(), adding(before, 2));
    // The wall clock ends 7198 s before the start and the trusted time 2 s after it, so the offset
    // is positive here.
    EXPECT_EQ(trusted->offset(), 7200);
    EXPECT_TRUE(
        logs.contains("wall clock stepped back by 7200 s \u2014 the schedule keeps the trusted time, 7200 s "
                      "ahead of the wall clock"));
}

TEST_F(TrustedTimeTest, SettingTheClockBackOntoTheTrustedTimeDropsTheOffset) {
    const auto trusted = started();
    stepped(*trusted, 3600);
    // Leaves the wall clock 0.5 s ahead of the trusted time, near enough to count as agreement.
    // The trusted time then takes over the wall clock exactly, and the log rounds the step to 3600
    // s.
    stepped(*trusted, -3599.5);
    EXPECT_EQ(trusted->offset(), std::nullopt);
    EXPECT_EQ(trusted->now(), clock.now());
    EXPECT_TRUE(
        logs.contains("wall clock stepped back by 3600 s and agrees with the trusted time again \u2014 the "
                      "schedule follows the wall "
                      "clock"));
}

TEST_F(TrustedTimeTest, ASmallStepIsBelievedAtMostOnceAnHour) {
    const auto trusted = started();
    stepped(*trusted, 30);
    EXPECT_EQ(trusted->offset(), std::nullopt);
    EXPECT_TRUE(logs.contains(
        "wall clock stepped forward by 30 s \u2014 a small step, the schedule follows the wall clock"));

    // Small steps in a row would add up: the next one within the hour is kept off the schedule.
    move(600, 600);
    // Takes in the ten minutes by itself, so that the next check sees an ordinary tick with a step
    // of 50 s. Only some 600 s have passed since the believed step, so this one becomes an offset.
    trusted->check();
    stepped(*trusted, 50);
    EXPECT_EQ(trusted->offset(), -50);

    stepped(*trusted, -50);  // back in agreement
    // More than an hour now lies between the last believed small step and the next one, so 50 s is
    // accepted where it was refused before.
    move(3600, 3600);
    trusted->check();
    stepped(*trusted, 50);
    EXPECT_EQ(trusted->offset(), std::nullopt);
}

TEST_F(TrustedTimeTest, KernelSynchronisationAfterTheStepBelievesTheWallClock) {
    struct Case {
        const char* label;
        bool beforeStep;
        bool atStep;
        bool later;
        bool believed;
    };
    // What counts is a change from unsynchronised to synchronised, at the step or at a later
    // check. In the last case the flag never changes, so it is no evidence for the new time.
    const Case cases[] = {
        // A clock wrong since boot, put right by the time service: unsynchronised until its step.
        {"synchronised by the step", false, true, true, true},
        // Setting the clock clears the kernel's synchronisation until a time service disciplines it again.
        {"set by hand, then synchronised", true, false, true, true},
        {"set by hand, never synchronised", true, false, false, false},
        {"never synchronised", false, false, false, false},
        // The kernel saw no step (the clock of one process faked): its word says nothing of this one.
        {"synchronised throughout", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(record);
        // Has to be set before the start, whose first check already sees the flag.
        boot.synchronised = c.beforeStep;
        const auto trusted = started();
        boot.synchronised = c.atStep;
        // A whole day is far too much for a small step, so only the kernel's word can make it
        // believed.
        stepped(*trusted, 86'400);
        boot.synchronised = c.later;
        move(2, 2);
        trusted->check();
        EXPECT_EQ(trusted->offset().has_value(), !c.believed);
        EXPECT_EQ(trusted->now() == clock.now(), c.believed);
    }
    // The log is not cleared between cases, so each of these two lines must come from exactly one
    // of them: this one where the flag is set at the step, the other where it follows a tick
    // later.
    EXPECT_EQ(
        logs.count("wall clock stepped forward by 86400 s and the kernel reports it synchronised \u2014 the "
                   "schedule follows the wall clock"),
        1u);
    EXPECT_EQ(
        logs.count(
            "kernel reports the wall clock synchronised \u2014 the schedule follows the wall clock, 86400 s "
            "ahead of the trusted time"),
        1u);
}

TEST_F(TrustedTimeTest, ARestartWithinTheBootKeepsTheOffsetAndCatchesStepsWhileStopped) {
    auto trusted = started();
    const Moment before = trusted->now();
    stepped(*trusted, 3600);
    trusted.reset();
    EXPECT_EQ(testing::modeOf(record), 0600u);

    move(10, 10);  // stopped for ten seconds
    trusted = started();
    EXPECT_EQ(trusted->offset(), -3600);
    // 2 s before the stop and 10 s while stopped: the boot clock kept running, so the time without
    // a process is not lost.
    EXPECT_EQ(trusted->now(), adding(before, 12));

    trusted.reset();
    move(1800 + 10, 10);  // set forward again while stopped
    // Built by hand because started() would throw away the result of the first check, which is the
    // one that finds the step made while stopped.
    trusted = std::make_unique<TrustedTime>(clock, boot, record);
    const TrustedTime::Check check = trusted->check();
    EXPECT_DOUBLE_EQ(check.step, 1800);
    EXPECT_DOUBLE_EQ(check.bootGap, 0);  // the daemon's first tick is no resume
    // The new step adds to the offset from the record: -3600 and -1800.
    EXPECT_EQ(trusted->offset(), -5400);
    EXPECT_EQ(trusted->now(), adding(before, 22));
}

TEST_F(TrustedTimeTest, ARecordOfAnotherBootOrUnreadableIsNotTakenOn) {
    struct Case {
        const char* label;
        std::string id;
        double sinceBoot;  // the boot clock at the restart
        std::optional<std::string> replacement;
        const char* logged;
    };
    // The record is left at 1002 s since boot. A restart at 1100 s could continue it if the boot
    // id matched; one at 10 s cannot, even with the same id, since the boot clock does not run
    // backwards within a boot.
    const Case cases[] = {
        {"another boot id", "B7A3C1D2-0000-4000-8000-000000000002", 1100, std::nullopt, nullptr},
        {"the boot clock behind the record", "B7A3C1D2-0000-4000-8000-000000000001", 10, std::nullopt,
         nullptr},
        {"no boot id", "", 1100, std::nullopt, nullptr},
        {"not a record", "B7A3C1D2-0000-4000-8000-000000000001", 1100, "{\"bootID\": 7}",
         "trusted time record unreadable (expected a string) \u2014 starting from the wall clock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clock.sinceBoot = 1000;
        boot.id = "B7A3C1D2-0000-4000-8000-000000000001";
        std::filesystem::remove(record);
        // The temporary instance is destroyed at the end of this statement and leaves a record
        // with an offset of 7200 s. Had the restart taken it on, the offset checked below would
        // not be empty.
        stepped(*started(), -7200);
        if (c.replacement) writeFileAtomically(record, *c.replacement, {.mode = 0600});

        boot.id = c.id;
        clock.sinceBoot = c.sinceBoot;
        // Drops the lines about the step, so that a match can only come from the restart.
        logs.clear();
        const auto trusted = started();
        EXPECT_EQ(trusted->offset(), std::nullopt);
        EXPECT_EQ(trusted->now(), clock.now());
        if (c.logged) {
            EXPECT_TRUE(logs.contains(c.logged)) << ::testing::PrintToString(logs.lines());
        }
    }
}

}  // namespace
}  // namespace vantry
