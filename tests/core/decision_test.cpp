#include "core/decision.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace vantry {
namespace {

using Phase = PhaseTimeAccumulator::Phase;

const Calendar newYork = Calendar::named("America/New_York");
const Calendar chicago = Calendar::named("America/Chicago");  // an hour behind New York

// 2025-03-04 (a Tuesday) in New York.
Moment local(int hour, int minute, int second = 0) {
    return newYork.moment(2025, 3, 4, hour, minute, second);
}

// Configured, blocking two sites and one application outside a lunch break from 12:00 to 13:00.
StoredConfig blocking() {
    StoredConfig config = StoredConfig::empty();
    config.passwordConfigured = true;
    config.autoAddWWW = false;
    config.blocklist = {"example.com", "example.org"};
    config.appBlocklist = {BlockedApp{.name = "Game"}};
    config.breaks = {BreakWindow{.start = "12:00", .end = "13:00"}};
    config.allowances = {Allowance{Allowance::Kind::site, "example.com", 20},
                         Allowance{Allowance::Kind::app, "Game", 20}};
    return config;
}

// The allowances of `blocking`, with the ones named open until 14:00.
std::vector<AllowanceState> allowances(std::vector<std::string> open) {
    std::vector<AllowanceState> states;
    for (const auto& [name, app] : {std::pair<std::string, bool>{"example.com", false}, {"Game", true}}) {
        AllowanceState state;
        state.name = name;
        state.app = app;
        state.minutesLeft = 20;
        if (std::find(open.begin(), open.end(), name) != open.end()) state.openUntil = local(14, 0);
        states.push_back(state);
    }
    return states;
}

// What a row varies, applied to the inputs of a decision at 11:00 (focus) in New York.
struct Situation {
    StoredConfig config = blocking();
    std::optional<Moment> pausedUntil;
    Moment now = local(11, 0);
    std::optional<Moment> wallClock;
    Calendar calendar = newYork;
    std::optional<Calendar> previousCalendar;
    std::vector<AllowanceState> allowances = vantry::allowances({});
};

struct Expected {
    bool focus = true;
    std::vector<std::string> domains;
    std::vector<std::string> apps;
    bool browserLock = true;
    bool captureWanted = false;
    bool allowListFocus = false;
    std::optional<Phase> statisticsPhase;
    std::vector<std::string> spending;
};

std::vector<std::string> appNames(const Enforcement& enforcement) {
    std::vector<std::string> names;
    for (const BlockedApp& app : enforcement.apps) names.push_back(app.name);
    return names;
}

TEST(DecisionTest, EveryInputHasItsSay) {
    const std::vector<std::string> both = {"example.com", "example.org"};
    struct Case {
        const char* label;
        std::function<void(Situation&)> situation;
        Expected expected;
    };
    const Case cases[] = {
        {"focus", [](Situation&) {}, {true, both, {"Game"}, true, true, false, Phase::focus, {}}},
        {"a break",
         [](Situation& s) { s.now = local(12, 30); },
         {false, {}, {}, true, false, false, Phase::onBreak, {}}},
        {"paused in focus",
         [](Situation& s) { s.pausedUntil = local(11, 30); },
         {true, {}, {}, true, false, false, Phase::paused, {}}},
        {"a pause just over",
         [](Situation& s) { s.pausedUntil = local(11, 0); },
         {true, both, {"Game"}, true, true, false, Phase::focus, {}}},
        {"not configured",
         [](Situation& s) { s.config.passwordConfigured = false; },
         {true, {}, {}, false, false, false, std::nullopt, {}}},

        // The trusted time names the phase; a wall clock set elsewhere only adds to the block.
        {"trusted on a break, the wall clock behind it in focus",
         [](Situation& s) {
             s.now = local(12, 30);
             s.wallClock = local(11, 0);
         },
         {false, both, {"Game"}, true, true, false, Phase::onBreak, {}}},
        {"trusted in focus, the wall clock ahead of it on a break",
         [](Situation& s) { s.wallClock = local(12, 30); },
         {true, both, {"Game"}, true, true, false, Phase::focus, {}}},
        {"both on a break",
         [](Situation& s) {
             s.now = local(12, 30);
             s.wallClock = local(12, 45);
         },
         {false, {}, {}, true, false, false, Phase::onBreak, {}}},

        // A zone changed within the day: the machine's zone names the phase, the one before it
        // keeps its block. 12:30 in New York is 11:30 in Chicago.
        {"the zone moved into a break keeps the focus block",
         [](Situation& s) {
             s.now = local(12, 30);
             s.previousCalendar = chicago;
         },
         {false, both, {"Game"}, true, true, false, Phase::onBreak, {}}},
        {"the zone moved out of a break blocks at once",
         [](Situation& s) {
             s.now = local(12, 30);
             s.calendar = chicago;
             s.previousCalendar = newYork;
         },
         {true, both, {"Game"}, true, true, false, Phase::focus, {}}},

        // Open allowances leave the block; their time counts only while it would have held them.
        {"a site's allowance open in focus",
         [](Situation& s) { s.allowances = allowances({"example.com"}); },
         {true, {"example.org"}, {"Game"}, true, true, false, Phase::focus, {"example.com"}}},
        {"an application's allowance open in focus",
         [](Situation& s) { s.allowances = allowances({"Game"}); },
         {true, both, {}, true, true, false, Phase::focus, {"Game"}}},
        {"an allowance open on a break",
         [](Situation& s) {
             s.now = local(12, 30);
             s.allowances = allowances({"example.com", "Game"});
         },
         {false, {}, {}, true, false, false, Phase::onBreak, {}}},
        {"an open allowance no longer configured",
         [](Situation& s) {
             s.config.allowances.clear();
             s.allowances = allowances({"example.com"});
         },
         {true, both, {"Game"}, true, true, false, Phase::focus, {}}},
        {"every blocked site open",
         [](Situation& s) {
             s.config.blocklist = {"example.com"};
             s.allowances = allowances({"example.com"});
         },
         {true, {}, {"Game"}, true, false, false, Phase::focus, {"example.com"}}},

        // An allow list wants the capture in focus (allow-list focus) and on a break (to learn
        // what to cut), not while paused.
        {"an allow list in focus",
         [](Situation& s) { s.config.allowlist = {"docs.example.net"}; },
         {true, both, {"Game"}, true, true, true, Phase::focus, {}}},
        {"an allow list without a blocklist in focus",
         [](Situation& s) {
             s.config.blocklist.clear();
             s.config.allowlist = {"docs.example.net"};
         },
         {true, {}, {"Game"}, false, true, true, Phase::focus, {}}},
        {"an allow list on a break",
         [](Situation& s) {
             s.now = local(12, 30);
             s.config.allowlist = {"docs.example.net"};
         },
         {false, {}, {}, true, true, false, Phase::onBreak, {}}},
        {"an allow list while paused",
         [](Situation& s) {
             s.config.allowlist = {"docs.example.net"};
             s.pausedUntil = local(11, 30);
         },
         {true, {}, {}, true, false, false, Phase::paused, {}}},

        // The browsers' lock follows the configuration's sites, whatever the schedule says.
        {"the browser lock turned off",
         [](Situation& s) { s.config.lockBrowserDNS = false; },
         {true, both, {"Game"}, false, true, false, Phase::focus, {}}},
        {"no sites to block",
         [](Situation& s) { s.config.blocklist.clear(); },
         {true, {}, {"Game"}, false, false, false, Phase::focus, {}}},
        {"sites only in a rule, on a break",
         [](Situation& s) {
             s.now = local(12, 30);
             s.config.blocklist.clear();
             BlockRule rule;
             rule.timing = RuleTiming::duringFocus();
             rule.websites = {"news.example"};
             s.config.rules = {rule};
         },
         {false, {}, {}, true, false, false, Phase::onBreak, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Situation s;
        c.situation(s);
        const std::vector<BreakOverride> overrides;
        ScheduleEngine::ExpansionMemo memo;
        const Decision decision = decide(
            DecisionInputs{
                .config = s.config,
                .overrides = overrides,
                .pausedUntil = s.pausedUntil,
                .now = s.now,
                .wallClock = s.wallClock,
                .calendar = s.calendar,
                .previousCalendar = s.previousCalendar,
                .allowances = s.allowances,
            },
            memo);
        const Expected& e = c.expected;
        EXPECT_EQ(decision.enforcement.phase.isFocus(), e.focus);
        EXPECT_EQ(decision.enforcement.domains->strings(), e.domains);
        EXPECT_EQ(appNames(decision.enforcement), e.apps);
        EXPECT_EQ(decision.browserLock, e.browserLock);
        EXPECT_EQ(decision.captureWanted, e.captureWanted);
        EXPECT_EQ(decision.allowListFocus, e.allowListFocus);
        EXPECT_EQ(decision.allowListFocus, decision.enforcement.allowed != nullptr);
        EXPECT_EQ(decision.statisticsPhase, e.statisticsPhase);
        EXPECT_EQ(decision.spending, e.spending);
        EXPECT_EQ(decision.allowances, s.allowances);
        EXPECT_EQ(decision.watchEveryName, !s.config.allowlist.empty());
    }
}

TEST(DecisionTest, TheConfiguredSitesAreWatchedInEveryPhaseAndSharedWithTheBlock) {
    StoredConfig config = blocking();
    BlockRule rule;
    rule.timing = RuleTiming::duringBreaks();
    rule.websites = {"video.example"};
    config.rules = {rule};
    const std::vector<BreakOverride> overrides;
    ScheduleEngine::ExpansionMemo memo;
    const auto at = [&](Moment now, std::optional<Moment> pausedUntil = std::nullopt) {
        return decide(DecisionInputs{.config = config,
                                     .configRevision = 1,
                                     .overrides = overrides,
                                     .pausedUntil = pausedUntil,
                                     .now = now,
                                     .calendar = newYork},
                      memo);
    };
    const std::vector<std::string> every = {"example.com", "example.org", "video.example"};
    const Decision focus = at(local(11, 0));
    const Decision onBreak = at(local(12, 30));
    const Decision paused = at(local(11, 0), local(11, 30));
    for (const Decision* decision : {&focus, &onBreak, &paused}) {
        EXPECT_EQ(decision->configuredSites->strings(), every);
    }
    // At steady state the same lists give the very same list, decided again or not.
    EXPECT_EQ(at(local(11, 0, 2)).configuredSites, focus.configuredSites);
    EXPECT_EQ(at(local(11, 0, 2)).enforcement.domains, focus.enforcement.domains);
}

}  // namespace
}  // namespace vantry
