#include "core/command_sanitizing.hpp"

#include <gtest/gtest.h>

#include "core/blocklist_additions.hpp"
#include "core/stored_config.hpp"
#include "support/blocked_apps.hpp"

namespace vantry {
namespace {

using testing::app;
using testing::namesOf;

TEST(SanitizeBlocklist, NormalisesDropsDuplicatesAndSorts) {
    // Duplicates are found after normalising: "News.Example" and "news.example" become one entry,
    // and a URL is reduced to its host. The result is sorted, so the typed order is lost.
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
    const NameRefusal record = [&](const DroppedName& name) {
        if (name.kind == DroppedName::Kind::address) refused.push_back(name.text);
    };

    EXPECT_EQ(sanitizeBlocklist(typed, record), std::vector<std::string>{"news.example"});
    EXPECT_EQ(refused, addresses);

    refused.clear();
    BlockRule rule;
    rule.websites = typed;
    const std::vector<BlockRule> rules = sanitizeRules({rule}, record);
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

// Every name a list leaves out is told with its reason, and international names are taken in
// their ASCII form.
TEST(SiteDomain, ReadsOrSaysWhyNot) {
    struct Case {
        std::string typed;
        SiteUse use;
        std::optional<std::string> domain;
        std::string described;  // when there is no domain
    };
    const std::string longLabel(64, 'a');
    const std::string longName = std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                                 std::string(63, 'd') + "." + std::string(63, 'e') + ".example";
    const std::vector<Case> cases{
        {"News.Example", SiteUse::block, "news.example", ""},
        {"https://user@Video.example:443/watch", SiteUse::block, "video.example", ""},
        {"b\u00fccher.example", SiteUse::block, "xn--bcher-kva.example", ""},
        {"https://B\u00dcCHER.example/x", SiteUse::block, "xn--bcher-kva.example", ""},
        {std::string(63, 'a') + ".example", SiteUse::block, std::string(63, 'a') + ".example", ""},
        {"*.tiktok.com", SiteUse::block, std::nullopt,
         "not a host name (a site's sub-domains come with it: give the site itself): *.tiktok.com"},
        {"*.example", SiteUse::allow, std::nullopt,
         "not a host name (a site's sub-domains come with it: give the site itself): *.example"},
        {"1.2.3.4", SiteUse::block, std::nullopt, "an IP address cannot be blocked: 1.2.3.4"},
        {" 127.0.0.1 ", SiteUse::block, std::nullopt, "an IP address cannot be blocked: 127.0.0.1"},
        {"::1", SiteUse::block, std::nullopt, "an IP address cannot be blocked: ::1"},
        {"10.0.0.1", SiteUse::allow, std::nullopt, "an IP address cannot be allowed: 10.0.0.1"},
        {"com", SiteUse::block, std::nullopt, "a top-level domain cannot be blocked: com"},
        {"com", SiteUse::allow, std::nullopt, "a top-level domain cannot be allowed: com"},
        {"localhost", SiteUse::block, std::nullopt, "this machine's own name cannot be blocked: localhost"},
        {"not a site", SiteUse::block, std::nullopt, "not a host name: not a site"},
        {"a b.example", SiteUse::block, std::nullopt, "not a host name: a b.example"},
        {"..", SiteUse::block, std::nullopt, "not a host name: .."},
        {".", SiteUse::block, std::nullopt, "not a host name: ."},
        {"", SiteUse::block, std::nullopt, "not a host name: \"\""},
        {"*", SiteUse::allow, std::nullopt, "not a host name: *"},
        {"a_b.example", SiteUse::block, std::nullopt, "not a host name: a_b.example"},
        {longLabel + ".example", SiteUse::block, std::nullopt,
         "a name longer than DNS allows cannot be blocked: " + longLabel + ".example"},
        {longName, SiteUse::block, std::nullopt,
         "a name longer than DNS allows cannot be blocked: " + longName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::vector<std::string> told;
        EXPECT_EQ(
            siteDomain(c.typed, c.use, [&](const DroppedName& name) { told.push_back(name.described()); }),
            c.domain);
        EXPECT_EQ(told, c.domain ? std::vector<std::string>{} : std::vector<std::string>{c.described});
    }
}

TEST(DroppedNames, KeepsTheFirstFewAndCountsTheRest) {
    DroppedNames dropped;
    const NameRefusal add = dropped.collector();
    for (int index = 0; index < 12; ++index) add({"n" + std::to_string(index)});
    add({"bash", DroppedName::Kind::protectedApp});
    EXPECT_EQ(dropped.count(), 13u);
    ASSERT_EQ(dropped.described().size(), DroppedNames::shown);
    EXPECT_EQ(dropped.described().front(), "not a host name: n0");
    EXPECT_TRUE(dropped.text().ends_with("not a host name: n9; and 3 more"));

    DroppedNames one;
    one.add({"bash", DroppedName::Kind::protectedApp});
    EXPECT_EQ(
        one.text(),
        "a protected application cannot be blocked (you would lose a way to work or to undo the block): "
        "bash");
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
    const std::vector<BlockedApp> kept = sanitizeApps(input, [&](const DroppedName& name) {
        if (name.kind == DroppedName::Kind::protectedApp) refused.push_back(name.text);
    });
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
        sanitizeRules({windowsRule, emptyRule}, [&](const DroppedName& name) {
            if (name.kind == DroppedName::Kind::protectedApp) refused.push_back(name.text);
        });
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
    // Trimming comes first and removes only spaces and tabs; a text left empty gives nullopt. In
    // the last case 39 letters and one flag make 40 characters, so the second flag is dropped
    // whole and no flag is cut in half.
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
