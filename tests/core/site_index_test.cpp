/*
 * Checks how SiteIndex turns a host or a URL into the listed site it belongs to, or into nothing.
 * An index is built from a list of sites or from a whole configuration, and is then queried
 * without being changed. List order matters: a site brings its bare name, a www twin and sometimes
 * companion domains, and a name already claimed stays with the earlier site. Comparing two indexes
 * with == shows that differently written or differently sourced lists come to the same thing.
 */
#include "core/site_index.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

TEST(SiteIndexTest, WWWTwinsMapToTheBareName) {
    const SiteIndex index(std::vector<std::string>{"  https://WWW.Example.com/feed", "news.org"});
    for (const char* host : {"www.example.com", "example.com"})
        EXPECT_EQ(index.siteForHost(host), "example.com");
    for (const char* host : {"news.org", "www.news.org"}) EXPECT_EQ(index.siteForHost(host), "news.org");
    EXPECT_EQ(index.siteForHost("www.www.news.org"), "news.org");  // a sub-domain of the twin
    EXPECT_EQ(index, SiteIndex(std::vector<std::string>{"example.com", "www.news.org"}));
}

// A name that is one site's twin and another's own name goes to the site listed first.
TEST(SiteIndexTest, TwinAndNameClaimedByTwoSites) {
    struct Case {
        std::vector<std::string> sites;
        std::optional<std::string> www, wwwwww;  // the sites of www.a.com and www.www.a.com
    };
    const std::vector<Case> cases{
        {{"a.com", "www.www.a.com"}, "a.com", "www.a.com"},
        {{"www.www.a.com", "a.com"}, "www.a.com", "www.a.com"},
        {{"www.a.com", "www.www.a.com"}, "a.com", "www.a.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sites.front());
        const SiteIndex index(c.sites);
        EXPECT_EQ(index.siteForHost("a.com"), "a.com");
        EXPECT_EQ(index.siteForHost("www.a.com"), c.www);
        EXPECT_EQ(index.siteForHost("www.www.a.com"), c.wwwwww);
    }
}

TEST(SiteIndexTest, SiteForHost) {
    const SiteIndex index(std::vector<std::string>{"www.example.com", "youtube.com", "x.com", "twitter.com",
                                                   "youtu.be", "mail.news.org", "news.org", "localhost",
                                                   "a_b.com"});
    struct Case {
        const char* host;
        std::optional<std::string> site;
    };
    const Case cases[] = {
        {"example.com", "example.com"},
        {"www.example.com", "example.com"},
        {"cdn.www.example.com", "example.com"},
        {"Shop.Example.COM", "example.com"},
        {"notexample.com", std::nullopt},
        {"example.org", std::nullopt},
        {"r3.googlevideo.com", "youtube.com"},  // a companion of youtube.com
        {"youtu.be", "youtube.com"},            // claimed as a companion before its own entry
        {"www.youtu.be", "youtu.be"},           // its own entry's twin was still free
        {"twitter.com", "x.com"},               // x.com's companion, listed first
        {"www.twitter.com", "twitter.com"},
        {"t.co", "x.com"},
        {"mail.news.org", "mail.news.org"},  // the longest listed domain decides
        {"in.mail.news.org", "mail.news.org"},
        {"news.org", "news.org"},
        {"localhost", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(index.siteForHost(c.host), c.site);
    }
}

TEST(SiteIndexTest, SiteForURL) {
    const SiteIndex index(std::vector<std::string>{"example.com"});
    // User name, port, trailing dot, path, query and fragment are dropped and case is ignored
    // before the lookup. The ftp and scheme-less forms below give nothing although their host is
    // listed, and a listed name in the path does not count.
    EXPECT_EQ(index.siteForURL("https://user@WWW.example.com.:8443/a?b#c"), "example.com");
    EXPECT_EQ(index.siteForURL("http://blog.example.com"), "example.com");
    EXPECT_EQ(index.siteForURL("ftp://example.com/file"), std::nullopt);
    EXPECT_EQ(index.siteForURL("example.com"), std::nullopt);
    EXPECT_EQ(index.siteForURL("https://other.com/example.com"), std::nullopt);
}

TEST(SiteIndexTest, ConfigurationIndexesBlocklistThenEveryRule) {
    StoredConfig config;
    config.blocklist = {"reddit.com"};
    BlockRule first;
    first.websites = {"redd.it", "one.com"};
    BlockRule disabled;
    disabled.enabled = false;
    disabled.websites = {"two.com"};
    // The disabled rule is added on purpose: its sites must be indexed like those of an enabled
    // one.
    config.rules = {first, disabled};

    const SiteIndex index(config);
    EXPECT_EQ(index.siteForHost("redd.it"), "reddit.com");  // the blocklist's companion came first
    EXPECT_EQ(index.siteForHost("www.one.com"), "one.com");
    EXPECT_EQ(index.siteForHost("two.com"), "two.com");
    EXPECT_EQ(index, SiteIndex(std::vector<std::string>{"reddit.com", "redd.it", "one.com", "two.com"}));
    // Swapping the first two entries lets redd.it claim its own name before reddit.com can take it
    // as a companion, so the indexes differ.
    EXPECT_NE(index, SiteIndex(std::vector<std::string>{"redd.it", "reddit.com", "one.com", "two.com"}));
}

TEST(SiteIndexTest, DisplayName) {
    struct Case {
        const char* host;
        const char* name;
    };
    const Case cases[] = {
        {"www.unlisted.net", "unlisted.net"},
        {"unlisted.net", "unlisted.net"},
        {"www.www.a.com", "www.a.com"},
        {"WWW.a.com", "WWW.a.com"},
        {"www.", ""},
        {"wwwa.com", "wwwa.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(SiteIndex::displayName(c.host), c.name);
    }
}

}  // namespace
}  // namespace vantry
