#include "core/allow_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/domain_index.hpp"
#include "core/platform_catalog.hpp"

namespace vantry {
namespace {

TEST(AllowListTest, PermittedNamesWidenTheSitesAndKeepTheEssentials) {
    const DomainList names =
        AllowList::permittedNames({" HTTPS://Docs.Example.com/path", "not a site", "youtube.com"}, true);
    EXPECT_TRUE(std::is_sorted(names->begin(), names->end()));
    EXPECT_EQ(std::adjacent_find(names->begin(), names->end()), names->end());
    const DomainIndex index(names);
    for (const std::string_view name : {"docs.example.com", "www.docs.example.com", "youtube.com",
                                        "www.youtube.com", "time.apple.com", "captive.apple.com"}) {
        EXPECT_TRUE(index.find(name)) << name;
    }
    for (const std::string& companion : PlatformCatalog::companions("youtube.com")) {
        EXPECT_TRUE(index.find(companion)) << companion;
    }
    const size_t expected =
        4 + PlatformCatalog::companions("youtube.com").size() + AllowList::essentialNames.size();
    EXPECT_EQ(names->size(), expected);
    // Without the www. twins only the names themselves.
    EXPECT_FALSE(
        DomainIndex(AllowList::permittedNames({"docs.example.com"}, false)).find("www.docs.example.com"));
}

TEST(AllowListTest, SiteOfARefusedHost) {
    const std::pair<const char*, const char*> cases[] = {
        {"example.com", "example.com"},
        {"www.example.com", "example.com"},
        {"a.b.cdn.example.com.", "example.com"},
        {"news.bbc.co.uk", "bbc.co.uk"},
        {"bbc.co.uk", "bbc.co.uk"},
        {"shop.example.com.au", "example.com.au"},
        {"video.example.co", "example.co"},
        {"www.example.org.de", "example.org.de"},
        {"a.b.example.de", "example.de"},
        {"localhost", "localhost"},
        {"co.uk", "co.uk"},
    };
    // Usually the last two labels remain, but three do where the ending is itself shared:
    // news.bbc.co.uk gives bbc.co.uk, while video.example.co gives example.co. A host with nothing
    // to strip comes back unchanged.
    for (const auto& [host, site] : cases) EXPECT_EQ(AllowList::siteOf(host), site) << host;
}

}  // namespace
}  // namespace vantry
