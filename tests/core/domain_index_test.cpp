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
        EXPECT_EQ(index.covering(c.host).value_or(""), c.covering);
    }
}

TEST(DomainIndexTest, FindsEveryNameOfALargeListInPlace) {
    NameList::Builder names;
    for (int i = 0; i < 50000; ++i) names.push_back("site" + std::to_string(i) + ".example");
    const auto list = std::make_shared<const NameList>(std::move(names).inOrder());
    const DomainIndex index(list);
    ASSERT_EQ(index.size(), list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const std::optional<std::string_view> found = index.find((*list)[i]);
        ASSERT_TRUE(found) << (*list)[i];
        ASSERT_EQ(found->data(), (*list)[i].data()) << (*list)[i];  // a view of the list's own text
        ASSERT_EQ(index.position((*list)[i]), i);
    }
    for (int i = 50000; i < 60000; ++i) ASSERT_FALSE(index.find("site" + std::to_string(i) + ".example"));
    EXPECT_FALSE(index.find("site1.exampl"));
    EXPECT_EQ(index.covering("deep.www.site49999.example"), list->back());
}

TEST(DomainIndexTest, EmptyIndexFindsNothing) {
    for (const DomainIndex& index : {DomainIndex{}, DomainIndex(NameList{})}) {
        EXPECT_TRUE(index.empty());
        EXPECT_FALSE(index.find(""));
        EXPECT_FALSE(index.position(""));
        EXPECT_FALSE(index.covering("www.example.com"));
    }
}

}  // namespace
}  // namespace vantry
