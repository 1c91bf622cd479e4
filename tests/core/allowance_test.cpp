#include "core/allowance.hpp"

#include <gtest/gtest.h>

#include "core/allowance_exemption.hpp"
#include "core/stored_config.hpp"

namespace vantry {
namespace {

const Allowance reddit{Allowance::Kind::site, "reddit.com", 20};
const Allowance steam{Allowance::Kind::app, "Steam", 60};

BlockedApp appNamed(const std::string& name) {
    BlockedApp app;
    app.name = name;
    return app;
}

Enforcement blocking(std::vector<std::string> domains, std::vector<BlockedApp> apps) {
    Enforcement decision;
    decision.configured = true;
    decision.domains = std::make_shared<const NameList>(NameList::of(domains));
    decision.apps = std::move(apps);
    return decision;
}

TEST(AllowanceTest, DecodesAndKeepsOldConfigurationsAsTheyWere) {
    EXPECT_EQ(Allowance::decode(json::parse(R"({"site":"reddit.com","minutes":20})")), reddit);
    EXPECT_EQ(Allowance::decode(steam.encode()), steam);
    // The bad texts name neither a site nor an app, name both, and leave out the minutes.
    for (const char* bad :
         {R"({"minutes":20})", R"({"site":"a.com","app":"A","minutes":1})", R"({"app":"A"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Allowance::decode(json::parse(bad)), json::DecodeError);
    }
    // A file without allowances reads and writes back without the key.
    const json::Json old = json::parse(R"({"version":2,"blocklist":["reddit.com"],"breaks":[]})");
    const StoredConfig config = StoredConfig::decode(old);
    EXPECT_TRUE(config.allowances.empty());
    // Leaving the key out when there are no allowances keeps an older file as it was when it is
    // written back.
    EXPECT_FALSE(config.encode().contains("allowances"));
    StoredConfig with = config;
    with.allowances = {reddit, steam};
    EXPECT_EQ(StoredConfig::decode(with.encode()), with);
}

TEST(AllowanceTest, IsFoundByWhatAPersonTypes) {
    const std::vector<Allowance> allowances = {reddit, steam};
    // The pointers are compared, so the result must be the element in the caller's list and is
    // valid only as long as that list is unchanged.
    EXPECT_EQ(findAllowance(allowances, "Reddit.COM"), &allowances[0]);
    EXPECT_EQ(findAllowance(allowances, "https://reddit.com/r/cpp"), &allowances[0]);
    EXPECT_EQ(findAllowance(allowances, " steam "), &allowances[1]);
    // The lookup wants the allowance's own name; a subdomain does not find it, although opening
    // reddit.com does free old.reddit.com.
    EXPECT_EQ(findAllowance(allowances, "old.reddit.com"), nullptr);
    EXPECT_EQ(findAllowance(allowances, "example.com"), nullptr);
    EXPECT_EQ(Allowance::named(Allowance::Kind::site, "WWW.Example.com", 5)->name, "www.example.com");
    EXPECT_FALSE(Allowance::named(Allowance::Kind::site, "192.0.2.1", 5));
    EXPECT_FALSE(Allowance::named(Allowance::Kind::app, "  ", 5));
}

TEST(AllowanceTest, AddingOrRaisingLoosens) {
    struct Case {
        const char* name;
        std::vector<Allowance> after;
        bool loosens;
    };
    const std::vector<Case> cases = {
        {"unchanged", {reddit, steam}, false},
        {"a new one", {reddit, steam, {Allowance::Kind::site, "news.com", 5}}, true},
        {"raised", {{Allowance::Kind::site, "reddit.com", 21}, steam}, true},
        {"lowered", {{Allowance::Kind::site, "reddit.com", 5}, steam}, false},
        {"removed", {steam}, false},
        {"the same name as another kind", {reddit, steam, {Allowance::Kind::app, "reddit.com", 5}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each list is compared with reddit at 20 and steam at 60 minutes. Names match only within
        // a kind, so an app called reddit.com is a new allowance and loosens, while one minute
        // more, 21 against 20, is enough too.
        EXPECT_EQ(loosens({reddit, steam}, c.after), c.loosens);
    }
}

TEST(AllowanceExemptionTest, AnOpenAllowanceTakesOnlyItsSiteOrAppOutOfTheBlock) {
    const Enforcement decision = blocking(
        {"news.com", "old.reddit.com", "reddit.com", "reddit.com.evil.net", "www.reddit.com", "xreddit.com"},
        {appNamed("steam"), appNamed("Discord")});
    EXPECT_TRUE(blocks(decision, reddit));
    EXPECT_TRUE(blocks(decision, steam));  // letter case ignored
    EXPECT_EQ(exempting(decision, {}), decision);

    const Enforcement open = exempting(decision, {reddit, steam});
    const std::vector<std::string> left = {"news.com", "reddit.com.evil.net", "xreddit.com"};
    EXPECT_EQ(open.domains->strings(), left);
    ASSERT_EQ(open.apps.size(), 1u);
    EXPECT_EQ(open.apps[0].name, "Discord");
    EXPECT_EQ(open.phase, decision.phase);

    // A site blocked only through a parent domain still counts as blocked.
    EXPECT_TRUE(blocks(blocking({"reddit.com"}, {}), {Allowance::Kind::site, "old.reddit.com", 5}));
    EXPECT_FALSE(blocks(blocking({"news.com"}, {}), reddit));
    EXPECT_FALSE(blocks(blocking({}, {appNamed("Discord")}), steam));
}

}  // namespace
}  // namespace vantry
