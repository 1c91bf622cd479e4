// The index over a shared list of names: exact finds, the longest covering
// domain, names listed twice, and a list large enough for many collisions.

#include "core/domain_index.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vantry {
namespace {

TEST(DomainIndexTest, CoveringFindsTheLongestListedDomain) {
    const DomainIndex index(
        {"example.com", "ads.example.com", "co.uk", "a", "bücher.de", "xn--bcher-kva.de", "example.com"});
    EXPECT_EQ(index.size(), 6u);  // listed twice, counted once
    struct Case {
        std::string host;
        std::string covering;  // empty: none
    };
    const std::vector<Case> cases{
        {"example.com", "example.com"},
        {"www.example.com", "example.com"},
        {"ads.example.com", "ads.example.com"},
        {"x.ads.example.com", "ads.example.com"},
        {"notexample.com", ""},
        {"example.co", ""},
        {"com", ""},
        {"shop.co.uk", "co.uk"},
        {"a", "a"},
        {"b.a", "a"},
        {"ba", ""},
        {"www.xn--bcher-kva.de", "xn--bcher-kva.de"},
        {"", ""},
        {".", ""},
        {"example.com.", ""},  // names are normalised without the final dot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const std::string* found = index.covering(c.host);
        EXPECT_EQ(found ? *found : std::string(), c.covering);
    }
}

TEST(DomainIndexTest, FindsEveryNameOfALargeListInPlace) {
    auto names = std::make_shared<std::vector<std::string>>();
    for (int i = 0; i < 50000; ++i) names->push_back("site" + std::to_string(i) + ".example");
    const std::shared_ptr<const std::vector<std::string>> list = names;
    const DomainIndex index(list);
    ASSERT_EQ(index.size(), list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const std::string* found = index.find((*list)[i]);
        ASSERT_EQ(found, &(*list)[i]) << (*list)[i];  // the list's own string, not a copy
    }
    for (int i = 50000; i < 60000; ++i)
        ASSERT_EQ(index.find("site" + std::to_string(i) + ".example"), nullptr);
    EXPECT_EQ(index.find("site1.exampl"), nullptr);
    EXPECT_EQ(index.covering("deep.www.site49999.example"), &list->back());
}

TEST(DomainIndexTest, EmptyIndexFindsNothing) {
    for (const DomainIndex& index : {DomainIndex{}, DomainIndex(std::vector<std::string>{})}) {
        EXPECT_TRUE(index.empty());
        EXPECT_EQ(index.find(""), nullptr);
        EXPECT_EQ(index.covering("www.example.com"), nullptr);
    }
}

}  // namespace
}  // namespace vantry
