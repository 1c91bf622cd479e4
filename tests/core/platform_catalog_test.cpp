#include "core/platform_catalog.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/hosts_file.hpp"

namespace vantry {
namespace {

TEST(PlatformCatalog, DataIsWellFormed) {
    size_t companionCount = 0;
    std::set<std::string_view> keys;
    for (const PlatformCatalog::Entry& entry : PlatformCatalog::entries()) {
        SCOPED_TRACE(entry.key);
        EXPECT_TRUE(keys.insert(entry.key).second) << "duplicate key";
        EXPECT_EQ(HostsFile::normalizeDomain(entry.key), std::string(entry.key));
        std::set<std::string_view> seen;
        for (std::string_view companion : entry.companions) {
            EXPECT_EQ(HostsFile::normalizeDomain(companion), std::string(companion));
            EXPECT_NE(companion, entry.key);
            EXPECT_TRUE(seen.insert(companion).second) << "duplicate companion " << companion;
        }
        companionCount += entry.companions.size();
    }
    // Both totals change whenever the table does, so an edit there needs an edit here. The second
    // one counts listings, not distinct names: twimg.com stands under both x.com and twitter.com
    // and is counted twice.
    EXPECT_EQ(keys.size(), 15u);
    EXPECT_EQ(companionCount, 57u);
    // No key may be a sub-domain of another, or a domain could match two entries.
    for (std::string_view outer : keys) {
        for (std::string_view inner : keys) {
            // The leading dot keeps a key from matching itself and lets box.com stand beside
            // x.com.
            EXPECT_FALSE(outer.ends_with("." + std::string(inner))) << outer << " under " << inner;
        }
    }
}

TEST(PlatformCatalog, CompanionsCoverTheKeyAndItsSubdomains) {
    const std::vector<std::string> x{"twitter.com", "twimg.com", "t.co"};
    struct Case {
        std::string domain;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"x.com", x},
        {"X.COM", x},
        {"mobile.x.com", x},
        {"deep.Mobile.x.com", x},
        {"threads.net", {"threads.com"}},
        {"threads.com", {"threads.net"}},
        {"linkedin.com", {"licdn.com", "lnkd.in"}},
        {"box.com", {}},         // ends with "x.com" without a dot before it
        {"notyoutube.com", {}},  // likewise
        {"x.com.evil.io", {}},
        {"twimg.com", {}},  // companions are not keys
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        // A match needs the key itself or a dot before it, at any depth and in any letter case.
        // Companions come back without the key, in table order.
        EXPECT_EQ(PlatformCatalog::companions(c.domain), c.expected);
    }
    const std::vector<std::string> youtube = PlatformCatalog::companions("www.youtube.com");
    EXPECT_EQ(youtube.size(), 8u);
    EXPECT_EQ(youtube, PlatformCatalog::companions("youtube.com"));
}

TEST(PlatformCatalog, CompanionsFollowTheNamesGathered) {
    struct Case {
        std::string label;
        std::vector<std::string> input;
        std::vector<std::string> expected;  // in order: the names, then each one's companions
    };
    const std::vector<Case> cases{
        {"x then twitter",
         {"x.com", "twitter.com"},
         {"x.com", "twitter.com", "twitter.com", "twimg.com", "t.co", "x.com", "twimg.com", "t.co"}},
        {"companion listed before its platform, a sub-domain of a key",
         {"t.co", "www.x.com", "example.org"},
         {"t.co", "www.x.com", "example.org", "twitter.com", "twimg.com", "t.co"}},
        {"input kept as given", {"Example.org", "example.org"}, {"Example.org", "example.org"}},
        {"upper-case key keeps its spelling and gains companions",
         {"REDDIT.com"},
         {"REDDIT.com", "redd.it", "redditmedia.com", "redditstatic.com"}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NameList::Builder names;
        for (const std::string& name : c.input) names.push_back(name);
        PlatformCatalog::addCompanions(names);
        EXPECT_EQ(std::move(names).inOrder().strings(), c.expected);
    }
}

}  // namespace
}  // namespace vantry
