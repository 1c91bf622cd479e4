/*
 * Tests how a list of domains is divided over links: each link is filled before the next begins,
 * and what exceeds the cap on links is counted as left out.
 */
#include "daemon/platform/domain_routing.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

// Numbered names make any loss, repetition or change of order visible when lists are compared.
std::vector<std::string> numbered(size_t first, size_t count) {
    std::vector<std::string> names;
    for (size_t i = first; i < first + count; ++i) names.push_back("site" + std::to_string(i) + ".example");
    return names;
}

TEST(RoutingLinkPlanTest, DomainsSpreadOverLinksUpToTheCap) {
    struct Case {
        const char* name;
        size_t domains;
        size_t perLink;
        size_t maxLinks;
        std::vector<size_t> linkSizes;
        size_t leftOut;
    };
    // For "cap reached", two links of two take site0 to site3, and site4 is the one left out. With
    // no room per link, no link is made and all four are left out.
    const std::vector<Case> cases = {
        {"nothing", 0, 200, 50, {}, 0},
        {"one link", 3, 200, 50, {3}, 0},
        {"exactly full", 200, 200, 50, {200}, 0},
        {"one over", 201, 200, 50, {200, 1}, 0},
        {"three hundred", 300, 200, 50, {200, 100}, 0},
        {"cap reached", 5, 2, 2, {2, 2}, 1},
        {"no room", 4, 0, 2, {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> domains = numbered(0, c.domains);
        const RoutingLinkPlan plan = planRoutingLinks(domains, c.perLink, c.maxLinks);
        std::vector<size_t> sizes;
        std::vector<std::string> routed;
        for (const auto& link : plan.links) {
            sizes.push_back(link.size());
            routed.insert(routed.end(), link.begin(), link.end());
        }
        EXPECT_EQ(sizes, c.linkSizes);
        EXPECT_EQ(plan.leftOut, c.leftOut);
        // In order, each domain once, the left-out ones at the end.
        EXPECT_EQ(routed, numbered(0, c.domains - c.leftOut));
    }
}

}  // namespace
}  // namespace vantry
