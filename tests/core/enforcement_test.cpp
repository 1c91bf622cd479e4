#include "core/enforcement.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

DomainList list(std::vector<std::string> names) {
    return std::make_shared<const NameList>(NameList::of(names));
}

BlockedApp app(std::string name, std::optional<std::string> bundlePath = std::nullopt) {
    BlockedApp result;
    result.name = std::move(name);
    result.bundlePath = std::move(bundlePath);
    return result;
}

TEST(StricterTest, BlocksTheDomainsOfEitherAndHandsOnAListThatHoldsBoth) {
    enum class Shared { first, second, neither };
    struct Case {
        const char* label;
        std::vector<std::string> first;
        std::vector<std::string> second;
        std::vector<std::string> expected;
        Shared shared;
    };
    const Case cases[] = {
        {"equal", {"a.com", "b.com"}, {"a.com", "b.com"}, {"a.com", "b.com"}, Shared::first},
        {"first holds second",
         {"a.com", "b.com", "c.com"},
         {"b.com"},
         {"a.com", "b.com", "c.com"},
         Shared::first},
        {"second holds first", {"b.com"}, {"a.com", "b.com"}, {"a.com", "b.com"}, Shared::second},
        {"first empty", {}, {"a.com"}, {"a.com"}, Shared::second},
        {"both empty", {}, {}, {}, Shared::first},
        {"overlapping",
         {"a.com", "c.com", "d.com"},
         {"b.com", "c.com", "e.com"},
         {"a.com", "b.com", "c.com", "d.com", "e.com"},
         Shared::neither},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Enforcement first;
        first.domains = list(c.first);
        Enforcement second;
        second.domains = list(c.second);
        const Enforcement result = stricter(first, second);
        EXPECT_EQ(result.domains->strings(), c.expected);
        EXPECT_EQ(result.domains == first.domains, c.shared == Shared::first);
        EXPECT_EQ(result.domains == second.domains, c.shared == Shared::second);
    }
}

TEST(StricterTest, KeepsTheFirstPhaseAndJoinsAppsByTheEnginesKey) {
    const ConcreteBreak lunch{
        DateInterval{momentFromSeconds(1'741'089'600), std::chrono::hours(1)}, "Lunch", {}};
    Enforcement first;
    first.phase = Phase::onBreak(lunch);
    first.apps = {app("Slack"), app("Game", "/Applications/Game.app")};
    Enforcement second;
    second.phase = Phase::focus(lunch);
    second.configured = true;
    second.apps = {app("slack"), app("Game Launcher", "/applications/game.app"), app("Game"), app("Mail")};

    const Enforcement result = stricter(first, second);
    EXPECT_EQ(result.phase, first.phase);
    EXPECT_TRUE(result.configured);
    ASSERT_EQ(result.apps.size(), 4u);
    EXPECT_EQ(result.apps[0], first.apps[0]);
    EXPECT_EQ(result.apps[1], first.apps[1]);
    // "Game" without a bundle path is another application than the bundle named Game.
    EXPECT_EQ(result.apps[2], second.apps[2]);
    EXPECT_EQ(result.apps[3], second.apps[3]);
}

TEST(StricterTest, IsPausedOnlyWhileBothAre) {
    const Moment early = momentFromSeconds(1'741'075'200);
    const Moment late = adding(early, 600);
    struct Case {
        std::optional<Moment> first;
        std::optional<Moment> second;
        std::optional<Moment> expected;
    };
    const Case cases[] = {{late, early, early},
                          {early, late, early},
                          {late, std::nullopt, std::nullopt},
                          {std::nullopt, late, std::nullopt}};
    for (const Case& c : cases) {
        Enforcement first;
        first.pausedUntil = c.first;
        Enforcement second;
        second.pausedUntil = c.second;
        EXPECT_EQ(stricter(first, second).pausedUntil, c.expected);
    }
}

}  // namespace
}  // namespace vantry
