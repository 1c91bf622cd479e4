// Why a site or an application is blocked now, or is not, as `vantryctl why` says it.

#include "ctl/why_command.hpp"

#include <gtest/gtest.h>

#include "support/blocked_apps.hpp"

namespace vantry::ctl {
namespace {

constexpr double morning = 1'799'143'200;  // 2027-01-05 10:00 UTC, a Tuesday

Moment at(double hours) { return momentFromSeconds(morning + (hours - 10) * 3600); }

WhyFacts facts() {
    WhyFacts made;
    StoredConfig& config = made.config;
    config = StoredConfig::empty();
    config.passwordConfigured = true;  // as config.json, which holds no password record, says
    config.blocklist = {"video.example"};
    config.appBlocklist = {testing::app("Steam")};
    config.breaks = {{.start = "12:00", .end = "13:00"}};
    BlockRule always;
    always.name = "Games";
    always.timing = RuleTiming::always();
    always.websites = {"games.example"};
    BlockRule off = always;
    off.name = "Off";
    off.enabled = false;
    off.websites = {"off.example"};
    config.rules = {always, off};
    return made;
}

TEST(WhyCommand, SaysWhatBlocksANameNowOrWhyNothingDoes) {
    const Calendar utc = Calendar::named("UTC");
    WhyFacts paused = facts();
    paused.pausedUntil = at(10.5);
    WhyFacts opened = facts();
    opened.allowances = {{"video.example", false, 10, at(10.25)}};
    struct Case {
        std::string typed;
        const WhyFacts* facts;
        double hour;
        bool blocked;
        std::string text;
    };
    const WhyFacts plain = facts();
    WhyFacts unconfigured = facts();
    unconfigured.config.passwordConfigured = false;
    const std::vector<Case> cases{
        {"https://www.Video.example/watch", &plain, 10, true,
         "www.video.example is blocked now, by the blocklist entry video.example. The next break starts at "
         "2027-01-05 12:00."},
        {"cdn.video.example", &plain, 12.5, false,
         "cdn.video.example is not blocked now: on a break until 2027-01-05 13:00; then the blocklist entry "
         "video.example blocks it again."},
        {"games.example", &plain, 12.5, true, "games.example is blocked now, by the rule \u201cGames\u201d."},
        {"off.example", &plain, 10, false, "off.example is not blocked: no list or rule names it."},
        {"steam", &plain, 10, true,
         "steam is blocked now, by the list of applications. The next break starts at 2027-01-05 12:00."},
        {"video.example", &paused, 10, false,
         "video.example is not blocked now: blocking is paused until 2027-01-05 10:30; then the blocklist "
         "entry video.example blocks it."},
        {"video.example", &opened, 10, false,
         "video.example is open through its allowance until 2027-01-05 10:15."},
        {"video.example", &unconfigured, 10, false, "vantry is not set up: nothing is blocked."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const WhyAnswer answer = why(c.typed, *c.facts, at(c.hour), utc);
        EXPECT_EQ(answer.blocked, c.blocked);
        EXPECT_EQ(answer.text, c.text);
    }
}

}  // namespace
}  // namespace vantry::ctl
