// The daily allowances through the command handlers and the daemon's passes: setting one needs
// the password only when it loosens the block; using one needs none, is refused with the reason,
// opens the site (its sub-domains too) and nothing else, and puts it back when its time is up.

#include "command_fixture.hpp"
#include "core/daemon_state.hpp"
#include "core/stats_files.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

const Calendar newYork = Calendar::named("America/New_York");

// 2025-03-04 in New York, the harness's zone.
Moment local(int hour, int minute, int second = 0) {
    return newYork.moment(2025, 3, 4, hour, minute, second);
}

struct AllowanceCommandsTest : CommandFixture {
    void SetUp() override {
        root.write("etc/hosts", "127.0.0.1\tlocalhost\n");
        fakes.clock->set(local(10, 0));
        CommandFixture::SetUp();
    }

    // Blocking reddit.com and news.com all day, with reddit.com allowed `minutes` a day.
    void configureWithAllowance(int64_t minutes) {
        configure();
        editConfig([&](StoredConfig& config) {
            config.blocklist = {"reddit.com", "news.com"};
            config.appBlocklist = {app("Steam")};
            config.allowances = {{Allowance::Kind::site, "reddit.com", minutes}};
        });
    }
    static BlockedApp app(const std::string& name) {
        BlockedApp result;
        result.name = name;
        return result;
    }
    static CommandEnvelope using_(const std::string& target, std::optional<int64_t> minutes = {},
                                  bool end = false) {
        CommandEnvelope command = envelope(CommandAction::use);
        command.target = target;
        command.useMinutes = minutes;
        if (end) command.endUse = true;
        return command;
    }
    static CommandEnvelope setting(Allowance::Kind kind, const std::string& name, int64_t minutes,
                                   std::optional<std::string> given = std::nullopt) {
        CommandEnvelope command = envelope(CommandAction::setAllowance);
        command.allowance = Allowance{kind, name, minutes};
        command.password = std::move(given);
        return command;
    }
    // Both clocks move on, as when time passes.
    void tickAt(Moment at) {
        fakes.clock->advance(secondsBetween(fakes.clock->now(), at));
        daemon.tickOnce();
    }
    DaemonState state() const { return DaemonState::load(root.paths().stateFile()); }
};

TEST_F(AllowanceCommandsTest, SettingNeedsThePasswordOnlyToLoosen) {
    expectFailure(handle(setting(Allowance::Kind::site, "reddit.com", 20)),
                  "Vantry is not configured yet \u2014 run Setup first.");
    configure();
    editConfig([](StoredConfig& config) {
        config.blocklist = {"reddit.com", "news.com"};
        config.appBlocklist = {app("Steam")};
    });
    using K = Allowance::Kind;
    struct Step {
        CommandEnvelope command;
        bool ok;
        const char* answer;
    };
    const std::vector<Step> steps = {
        {setting(K::site, "reddit.com", 20), false, "Incorrect password."},
        {setting(K::site, "Reddit.com", 20, password), true,
         "reddit.com may be opened for 20 minutes a day."},
        {setting(K::site, "reddit.com", 30), false, "Incorrect password."},
        {setting(K::site, "reddit.com", 10), true, "reddit.com may be opened for 10 minutes a day."},
        {setting(K::app, "Steam", 60, password), true, "Steam may be opened for 60 minutes a day."},
        {setting(K::app, "steam", 0), true, "The allowance for steam is removed."},
        {setting(K::site, "192.0.2.1", 5, password), false, "\u201c192.0.2.1\u201d is not a host name."},
        {setting(K::site, "news.com", 1441, password), false,
         "An allowance is from 0 to 1440 minutes a day."},
        {setting(K::site, "reddit.com", 10), true, "Nothing to change."},
        // An allowance that would open nothing is refused with the reason.
        {setting(K::site, "notblocked.example", 10, password), false,
         "notblocked.example is not blocked: an allowance opens only a blocked site."},
        {setting(K::site, "www.reddit.com", 10, password), false,
         "www.reddit.com is blocked with reddit.com, which its allowance would not open: give the allowance "
         "to "
         "reddit.com."},
        {setting(K::app, "Chess", 10, password), false,
         "Chess is not blocked: an allowance opens only a blocked application."},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.answer);
        const CommandResponse response = handle(step.command);
        if (step.ok) {
            expectSuccess(response, step.answer);
        } else {
            expectFailure(response, step.answer);
        }
    }
    const std::vector<Allowance> expected = {{K::site, "reddit.com", 10}};
    EXPECT_EQ(config().allowances, expected);
    EXPECT_EQ(StoredConfig::load(root.paths().configFile()).allowances, expected);
}

TEST_F(AllowanceCommandsTest, UseIsRefusedWithTheReason) {
    expectFailure(handle(using_("reddit.com")), "Vantry is not configured yet \u2014 run Setup first.");
    configureWithAllowance(5);
    daemon.tickOnce();
    expectFailure(handle(using_("example.org")),
                  "\u201cexample.org\u201d is neither a blocked site nor a blocked application.");
    expectFailure(handle(using_("news.com")), "news.com has no daily allowance.");
    expectFailure(handle(using_("steam")), "steam has no daily allowance.");
    expectFailure(handle(using_("reddit.com", 0)), "The minutes must be a positive number.");
    expectFailure(handle(using_("reddit.com", {}, true)), "reddit.com is not open.");

    expectSuccess(
        handle(using_("reddit.com", 10)),
        "reddit.com is open for 5 minutes, all that is left of today's allowance (10 minutes asked for), "
        "until 10:05.");
    expectFailure(handle(using_("reddit.com", 1)), "reddit.com is already open until 10:05.");
    tickAt(local(22, 30));
    expectFailure(
        handle(using_("reddit.com")),
        "No minutes of reddit.com are left today; the allowance resets at midnight (in 1 h 30 min).");
    // Neither the password nor anything else is asked: the refusal changed nothing.
    EXPECT_EQ(failedAttempts(), 0u);
}

TEST_F(AllowanceCommandsTest, AnOpeningTakesItsSiteOutOfTheBlockUntilItsTimeIsUp) {
    configureWithAllowance(20);
    daemon.tickOnce();
    ASSERT_TRUE(hostsBlock("reddit.com"));
    ASSERT_TRUE(hostsBlock("www.reddit.com"));

    expectSuccess(handle(using_("REDDIT.com", 1)),
                  "reddit.com is open for 1 minute, until 10:01 (19 minutes left today).");
    tickAt(local(10, 0, 2));
    EXPECT_FALSE(hostsBlock("reddit.com"));
    EXPECT_FALSE(hostsBlock("www.reddit.com"));
    EXPECT_TRUE(hostsBlock("news.com"));
    ASSERT_EQ(state().allowances.size(), 1u);
    EXPECT_EQ(state().allowances[0].openUntil, local(10, 1));
    EXPECT_EQ(state().allowances[0].minutesLeft, 19);

    tickAt(local(10, 1));
    EXPECT_TRUE(hostsBlock("reddit.com"));
    EXPECT_TRUE(hostsBlock("www.reddit.com"));
    EXPECT_FALSE(state().allowances[0].openUntil);
    EXPECT_EQ(parts.stats.today().allowanceSeconds, (DailyStats::Counts{{"reddit.com", 60}}));

    // Ending early keeps the rest; a break in the middle spends nothing.
    expectSuccess(handle(using_("reddit.com", 10)),
                  "reddit.com is open for 10 minutes, until 10:11 (9 minutes left today).");
    tickAt(local(10, 1, 2));
    setPause(local(10, 30));
    tickAt(local(10, 3, 2));
    setPause(std::nullopt);
    tickAt(local(10, 4, 2));
    expectSuccess(handle(using_("reddit.com", {}, true)),
                  "reddit.com is blocked again; 17 minutes of today's allowance left.");
    tickAt(local(10, 4, 4));
    EXPECT_TRUE(hostsBlock("reddit.com"));
    // 60 s of the first opening, 182 s of the second less the 120 s paused.
    EXPECT_EQ(state().allowances[0].minutesLeft, 17);
    EXPECT_EQ(parts.stats.today().allowanceSeconds, (DailyStats::Counts{{"reddit.com", 122}}));

    // What was spent outlasts a restart.
    AllowanceOpenings restarted(root.paths().allowanceSpentFile(), [] { return newYork; });
    restarted.load();
    EXPECT_EQ(restarted.secondsLeft(config().allowances[0], local(10, 5)), 20 * 60 - 122);
}

// Setting the wall clock moves neither end of an opening: it runs on the time the schedule keeps.
TEST_F(AllowanceCommandsTest, AClockSetDuringAnOpeningNeitherEndsNorExtendsIt) {
    configureWithAllowance(20);
    daemon.tickOnce();
    expectSuccess(handle(using_("reddit.com", 5)),
                  "reddit.com is open for 5 minutes, until 10:05 (15 minutes left today).");
    tickAt(local(10, 1));
    struct Step {
        const char* name;
        double wallClockStep;  // seconds the wall clock is set by, before time passes on
        double passes;         // seconds that really pass
        bool open;
    };
    const std::vector<Step> steps = {
        {"set three hours on", 3 * 3600, 2, true},
        {"set back past the opening's start", -4 * 3600, 60, true},
        {"its five minutes are over", 0, 178, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        fakes.clock->set(adding(fakes.clock->now(), step.wallClockStep));
        fakes.clock->advance(step.passes);
        daemon.tickOnce();
        EXPECT_EQ(hostsBlock("reddit.com"), !step.open);
    }
    // Five minutes spent, whatever the wall clock said.
    EXPECT_EQ(state().allowances[0].minutesLeft, 15);
    EXPECT_EQ(parts.stats.today().allowanceSeconds, (DailyStats::Counts{{"reddit.com", 300}}));
}

}  // namespace
}  // namespace vantry
