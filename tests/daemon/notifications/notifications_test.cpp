// Desktop notifications through the Daemon over the fake platform: what is told when, at most
// once, and nothing when they are off, nobody is at the console or there is no session.

#include "daemon/notifications/notifications.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/command_envelope.hpp"
#include "core/json_coding.hpp"
#include "core/password_hasher.hpp"
#include "support/daemon_harness.hpp"
#include "support/log_recorder.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;
using Sent = FakeNotifier::Sent;

const Calendar newYork = Calendar::named("America/New_York");
constexpr uid_t consoleUser = 1000;

// 2025-03-04 in New York.
Moment local(int hour, int minute, int second = 0) {
    return newYork.moment(2025, 3, 4, hour, minute, second);
}

const std::string blockedAgain = "the sites and applications on your blocklists are blocked again.";
const Sent focusSoon{consoleUser, "Deep work starts in 5 minutes",
                     "Your break \u201cLunch\u201d ends at 12:30; then " + blockedAgain};
const Sent breakOver{consoleUser, "Break over", "Deep work has begun: " + blockedAgain};
const Sent pauseOver{consoleUser, "Pause over", "Blocking has resumed: " + blockedAgain};
const Sent gameClosed{consoleUser, "Game was closed", "Game is blocked during Deep work."};

// A configured daemon at 11:00, in focus before the lunch break, with someone at the console.
struct NotificationsDay : DaemonHarness {
    LogRecorder logs;

    NotificationsDay() {
        fakes.clock->set(local(11, 0));
        daemon.prepare();
        StoredConfig config = StoredConfig::empty();
        config.password = PasswordHasher::makeRecord("correct horse", 1000);
        config.blocklist = {"example.com"};
        config.focusName = "Deep work";
        BreakWindow lunch;
        lunch.name = "Lunch";
        lunch.start = "12:00";
        lunch.end = "12:30";
        config.breaks = {lunch};
        BlockedApp game;
        game.name = "Game";
        config.appBlocklist = {game};
        configure(config);
        fakes.consoleUser->uid = consoleUser;
    }

    void tickAt(int hour, int minute, int second = 0) {
        fakes.clock->set(local(hour, minute, second));
        daemon.tick();
    }
    // The game runs again, as a fresh process each time it is started.
    void startGame() {
        const pid_t pid = nextPid++;
        fakes.processTable->processes = {{pid, "/Applications/Game.app/Contents/MacOS/Game"}};
        fakes.appIdentity->own(pid);
    }
    std::vector<Sent>& sent() { return fakes.notifier->sent; }

    pid_t nextPid = 400;
};

struct NotificationsTest : ::testing::Test, NotificationsDay {};

TEST_F(NotificationsTest, EachKindOnceAtItsMoment) {
    tickAt(11, 0);
    startGame();
    tickAt(11, 0, 2);
    EXPECT_EQ(sent(), std::vector<Sent>{gameClosed});
    // Closed again and again in the same focus: told once.
    for (int second = 4; second < 12; second += 2) {
        startGame();
        tickAt(11, 0, second);
    }
    EXPECT_EQ(fakes.processTable->signals.size(), 5u);
    EXPECT_EQ(sent().size(), 1u);
    fakes.processTable->processes.clear();

    sent().clear();
    ASSERT_TRUE(parts.store.pauseUntil(local(11, 10)).ok());
    tickAt(11, 5);
    EXPECT_TRUE(sent().empty());
    tickAt(11, 10);
    tickAt(11, 10, 2);
    EXPECT_EQ(sent(), std::vector<Sent>{pauseOver});

    sent().clear();
    tickAt(12, 0);
    tickAt(12, 24, 59);
    EXPECT_TRUE(sent().empty()) << "told more than five minutes ahead";
    for (const int second : {0, 2, 4}) tickAt(12, 25, second);
    tickAt(12, 29, 58);
    EXPECT_EQ(sent(), std::vector<Sent>{focusSoon});

    sent().clear();
    for (const int second : {0, 2}) tickAt(12, 30, second);
    EXPECT_EQ(sent(), std::vector<Sent>{breakOver});

    // A new stretch of focus tells about the game again.
    sent().clear();
    startGame();
    tickAt(12, 30, 4);
    EXPECT_EQ(sent(), std::vector<Sent>{gameClosed});
}

// An application opened from its daily allowance runs until its time is up, a minute's warning
// before, and is then closed as any blocked application is.
TEST_F(NotificationsTest, AnOpeningIsToldAMinuteBeforeItEndsAndItsApplicationClosedAfter) {
    StoredConfig config = parts.store.config();
    config.allowances = {{Allowance::Kind::app, "Game", 5}};
    configure(config);
    tickAt(11, 0);
    CommandEnvelope use;
    use.id = "use";
    use.action = CommandAction::use;
    use.target = "game";
    use.useMinutes = 2;
    DueWork due;
    ASSERT_TRUE(parts.handlers.handle(use, due).ok);
    startGame();
    for (const int second : {2, 4, 58}) tickAt(11, 0, second);
    EXPECT_TRUE(fakes.processTable->signals.empty());
    EXPECT_TRUE(sent().empty());

    tickAt(11, 1, 0);
    tickAt(11, 1, 30);
    const Sent warning{consoleUser, "Game is blocked again in 1 minute",
                       "The time you took of its daily allowance ends at 11:02."};
    EXPECT_EQ(sent(), std::vector<Sent>{warning});
    EXPECT_EQ(fakes.notifier->offered.back(), std::vector<NoticeAction>{NoticeAction::endUse("Game")});
    EXPECT_TRUE(fakes.processTable->signals.empty());

    sent().clear();
    tickAt(11, 2, 0);
    tickAt(11, 2, 2);
    EXPECT_EQ(fakes.processTable->signals.size(), 1u);
    EXPECT_EQ(sent(), std::vector<Sent>{gameClosed});
}

// Showing a notice can take a second or two: the resume that ends a pause is
// answered before the notice that says so is shown.
TEST_F(NotificationsTest, TheAnswerComesBeforeTheNotice) {
    ASSERT_TRUE(parts.store.pauseUntil(local(11, 30)).ok());
    tickAt(11, 0);
    CommandEnvelope resume;
    resume.id = "resume";
    resume.action = CommandAction::resume;
    const std::filesystem::path command =
        root.write(root.paths().inboxDir() / "cmd-resume.json", json::encode(resume.encode()));
    ASSERT_EQ(::chown(command.c_str(), consoleUser, consoleUser), 0);
    const std::filesystem::path answer = root.paths().outboxDir() / "resp-resume.json";
    bool answeredFirst = false;
    fakes.notifier->onNotify = [&] { answeredFirst = std::filesystem::exists(answer); };

    tickAt(11, 0, 2);
    EXPECT_EQ(sent(), std::vector<Sent>{pauseOver});
    EXPECT_TRUE(answeredFirst);
}

// Five minutes before a break starts it is told, with the time to put it off; every notice
// offers what can be done about it without the password.
TEST_F(NotificationsTest, NoticesOfferWhatCanBeDoneAboutThemWithoutThePassword) {
    const Sent breakSoon{consoleUser, "Break \u201cLunch\u201d starts in 5 minutes",
                         "At 12:00 the sites and applications on your blocklists are unblocked until 12:30."};
    tickAt(11, 54, 58);
    EXPECT_TRUE(sent().empty()) << "told more than five minutes ahead";
    tickAt(11, 55);
    tickAt(11, 57);
    EXPECT_EQ(sent(), std::vector<Sent>{breakSoon});

    // Put off, the break comes near again later, and is told about again then.
    CommandEnvelope postpone;
    postpone.id = "postpone";
    postpone.action = CommandAction::postponeBreak;
    postpone.postponeMinutes = NoticeAction::postponeMinutes;
    DueWork due;
    ASSERT_TRUE(parts.handlers.handle(postpone, due).ok);
    tickAt(11, 58);
    EXPECT_EQ(sent().size(), 1u);
    tickAt(12, 0);
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[1].body,
              "At 12:05 the sites and applications on your blocklists are unblocked until 12:35.");

    startGame();
    tickAt(12, 1);
    fakes.processTable->processes.clear();
    tickAt(12, 5);
    tickAt(12, 30);
    ASSERT_EQ(sent().size(), 4u);
    EXPECT_EQ(sent()[2], gameClosed);
    EXPECT_EQ(sent()[3].summary, "Deep work starts in 5 minutes");
    EXPECT_EQ(fakes.notifier->offered,
              (std::vector<std::vector<NoticeAction>>{{NoticeAction::postponeBreak()},
                                                      {NoticeAction::postponeBreak()},
                                                      {NoticeAction::whyClosed("Game")},
                                                      {NoticeAction::endBreak()}}));
}

TEST_F(NotificationsTest, APauseThatOutlastsTheBreakIsNoWarningOfFocus) {
    tickAt(12, 0);
    ASSERT_TRUE(parts.store.pauseUntil(local(12, 40)).ok());
    for (const int minute : {20, 25, 29}) tickAt(12, minute);
    EXPECT_TRUE(sent().empty());
    tickAt(12, 30);
    EXPECT_EQ(sent(), (std::vector<Sent>{{consoleUser, "Break over", "Blocking stays paused until 12:40."}}));
    tickAt(12, 40);
    EXPECT_EQ(sent(), (std::vector<Sent>{sent().front(), pauseOver}));
}

TEST(NotificationsDecisionTest, NothingToldWhenOffNobodyThereOrNoSessionAndNeverRetried) {
    struct Case {
        const char* name;
        std::function<void(NotificationsDay&)> arrange;
        size_t asked;  // how often the notifier is asked over the whole day
    };
    const std::vector<Case> cases = {
        {"turned off",
         [](NotificationsDay& test) {
             StoredConfig config = test.parts.store.config();
             config.notifications = false;
             test.configure(config);
         },
         0},
        {"nobody at the console", [](NotificationsDay& test) { test.fakes.consoleUser->uid.reset(); }, 0},
        // Each happening is offered once and dropped: the closed game, the warning and the end.
        {"no session",
         [](NotificationsDay& test) { test.fakes.notifier->outcome = NotifyOutcome::noSession(); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotificationsDay test;
        c.arrange(test);
        test.startGame();
        test.tickAt(11, 0);
        for (int minute = 0; minute <= 31; ++minute) test.tickAt(12, minute);
        EXPECT_EQ(test.sent().size(), c.asked);
        EXPECT_EQ(test.logs.count("desktop notification", true), 0u);
    }
}

TEST_F(NotificationsTest, AFailureIsLoggedOncePerCauseAndNotRetried) {
    const std::string noOwner = "the notification service did not take it: no owner";
    fakes.notifier->outcome = NotifyOutcome::failed(noOwner);
    startGame();
    tickAt(11, 0);
    for (int minute = 0; minute <= 31; ++minute) tickAt(12, minute);
    EXPECT_EQ(sent().size(), 3u);
    EXPECT_EQ(logs.count("desktop notification not shown", true), 1u);
    EXPECT_EQ(logs.count("desktop notification not shown \u2014 " + noOwner), 1u);

    // Another cause is worth a line of its own.
    fakes.notifier->outcome = NotifyOutcome::failed("no answer from the session bus within the time allowed");
    ASSERT_TRUE(parts.store.pauseUntil(local(12, 33)).ok());
    tickAt(12, 32);
    tickAt(12, 33);
    EXPECT_EQ(sent().size(), 4u);
    EXPECT_EQ(logs.count("desktop notification not shown", true), 2u);
}

}  // namespace
}  // namespace vantry
