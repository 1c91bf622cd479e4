#include "core/command_sanitizing.hpp"

#include <gtest/gtest.h>

#include "core/blocklist_additions.hpp"
#include "core/stored_config.hpp"

namespace vantry {
namespace {

BlockedApp app(std::string name, std::optional<std::string> bundlePath = std::nullopt) {
    BlockedApp result;
    result.name = std::move(name);
    result.bundlePath = std::move(bundlePath);
    return result;
}

std::vector<std::string> namesOf(const std::vector<BlockedApp>& apps) {
    std::vector<std::string> names;
    for (const BlockedApp& entry : apps) names.push_back(entry.name);
    return names;
}

TEST(SanitizeBlocklist, NormalisesDropsDuplicatesAndSorts) {
    EXPECT_EQ(sanitizeBlocklist({"News.Example", "https://video.example/watch?v=1", "news.example",
                                 "not a domain", "", "a.example"}),
              (std::vector<std::string>{"a.example", "news.example", "video.example"}));
    EXPECT_TRUE(sanitizeBlocklist({}).empty());
}

// An address in a list would go into the hosts block, the resolver files and the
// forwarder, where it is never looked up: every path by which a list enters the
// configuration leaves it out and reports it, as typed.
TEST(SanitizeBlocklist, RefusesAndReportsAddresses) {
    const std::vector<std::string> typed{" 192.168.1.1 ", "http://10.0.0.1:8080/x", "news.example",
                                         "[2001:db8::1]", "not a domain",           "https://[::1]:443/"};
    const std::vector<std::string> addresses{"192.168.1.1", "http://10.0.0.1:8080/x", "[2001:db8::1]",
                                             "https://[::1]:443/"};
    std::vector<std::string> refused;
    const AddressRefusal record = [&](const std::string& text) { refused.push_back(text); };

    EXPECT_EQ(sanitizeBlocklist(typed, record), std::vector<std::string>{"news.example"});
    EXPECT_EQ(refused, addresses);

    refused.clear();
    BlockRule rule;
    rule.websites = typed;
    const std::vector<BlockRule> rules = sanitizeRules({rule}, {}, record);
    EXPECT_EQ(rules.at(0).websites, std::vector<std::string>{"news.example"});
    EXPECT_EQ(refused, addresses);

    refused.clear();
    StoredConfig config = StoredConfig::empty();
    BlocklistAdditions(config).add(typed, {}, record);
    EXPECT_EQ(config.blocklist, std::vector<std::string>{"news.example"});
    EXPECT_EQ(refused, addresses);

    // Without a callback the addresses are dropped all the same.
    EXPECT_EQ(sanitizeBlocklist(typed), std::vector<std::string>{"news.example"});
}

TEST(SanitizeApps, TrimsRefusesProtectedAndKeepsTheFirstOfEachKey) {
    BlockedApp withIdentity = app("\t Game \t", "/Applications/Game.app");
    withIdentity.bundleID = "com.example.game";
    const std::vector<BlockedApp> input = {
        withIdentity,
        app("   "),                                  // empty after trimming
        app("Vantry"),                               // protected by name
        app("Helper", "/usr/bin/vantryd"),           // protected by path
        app("Game copy", "/applications/game.APP"),  // same path, other letter case
        app("chat"),
        app("CHAT "),                                              // same name, other letter case
        app("Chat", "/Applications/Chat.app"),                     // a path makes a different key
        app("Calculator", "/System/Applications/Calculator.app"),  // everyday system app: allowed
        app(std::string(70, 'n')),                                 // names are not shortened here
    };
    std::vector<std::string> refused;
    const std::vector<BlockedApp> kept =
        sanitizeApps(input, [&](const std::string& name) { refused.push_back(name); });
    EXPECT_EQ(namesOf(kept),
              (std::vector<std::string>{"Game", "chat", "Chat", "Calculator", std::string(70, 'n')}));
    EXPECT_EQ(refused, (std::vector<std::string>{"Vantry", "Helper"}));
    EXPECT_EQ(kept[0].id, withIdentity.id);
    EXPECT_EQ(kept[0].bundlePath, withIdentity.bundlePath);
    EXPECT_EQ(kept[0].bundleID, "com.example.game");
}

TEST(SanitizeRules, CleansEveryMemberAndKeepsEmptyRules) {
    BlockRule windowsRule;
    windowsRule.name =
        "  " + std::string(59, 'r') + "\u00e9\u0301tail  ";  // 59 + one two-code-point character + more
    windowsRule.enabled = false;
    windowsRule.websites = {"B.example", "b.example", "nonsense text"};
    windowsRule.apps = {app("vantry"), app("Game"), app("game")};
    BreakWindow good;
    good.start = "18:00";
    good.end = "22:00";
    BreakWindow bad;
    bad.start = "25:00";
    bad.end = "26:00";
    windowsRule.timing = RuleTiming::windows({bad, good});
    BlockRule emptyRule;
    emptyRule.name = "\tEmpty\t";
    emptyRule.timing = RuleTiming::always();

    std::vector<std::string> refused;
    const std::vector<BlockRule> cleaned =
        sanitizeRules({windowsRule, emptyRule}, [&](const std::string& name) { refused.push_back(name); });
    ASSERT_EQ(cleaned.size(), 2u);
    EXPECT_EQ(cleaned[0].id, windowsRule.id);
    EXPECT_FALSE(cleaned[0].enabled);
    EXPECT_EQ(cleaned[0].name, std::string(59, 'r') + "\u00e9\u0301");
    EXPECT_EQ(cleaned[0].websites, std::vector<std::string>{"b.example"});
    EXPECT_EQ(namesOf(cleaned[0].apps), std::vector<std::string>{"Game"});
    EXPECT_EQ(cleaned[0].timing, RuleTiming::windows({good}));
    EXPECT_EQ(refused, std::vector<std::string>{"vantry"});
    EXPECT_EQ(cleaned[1].name, "Empty");
    EXPECT_EQ(cleaned[1].timing, RuleTiming::always());
    EXPECT_TRUE(cleaned[1].websites.empty() && cleaned[1].apps.empty());
}

TEST(TrimmedLabel, TrimsSpacesAndTabsAndCutsAtWholeCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    };
    const std::string flag = "\U0001F1EB\U0001F1F7";  // one character of eight bytes
    const std::vector<Case> cases = {
        {"absent when blank", " \t ", std::nullopt},
        {"line breaks are kept", "\nname\n", "\nname\n"},
        {"short names unchanged", "  Deep work\t", "Deep work"},
        {"cut after 40 characters", std::string(50, 'x'), std::string(40, 'x')},
        {"flags count as one character", std::string(39, 'x') + flag + flag, std::string(39, 'x') + flag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trimmedLabel(c.text, 40), c.expected);
    }
}

}  // namespace
}  // namespace vantry
