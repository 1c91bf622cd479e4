#include "core/hosts_block_choice.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

DomainList list(std::vector<std::string> names) {
    return std::make_shared<const NameList>(NameList::of(names));
}

TEST(HostsBlockChoiceTest, NamesTheRoutingCoversStayOutAndTheRestKeepTheirOrder) {
    const DomainList blocked = list({"a.example", "www.a.example", "b.example", "m.b.example", "notb.example",
                                     "c.example", "www.c.example"});
    struct Case {
        const char* what;
        std::vector<std::string> routed;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"every name routed", {"a.example", "b.example", "c.example"}, {"notb.example"}},
        // Past the routing's limit only the first domains are routed.
        {"part routed",
         {"a.example"},
         {"b.example", "m.b.example", "notb.example", "c.example", "www.c.example"}},
        // A sub-domain routed covers itself, not its parent nor its sibling.
        {"a sub-domain routed",
         {"www.c.example", "m.b.example"},
         {"a.example", "www.a.example", "b.example", "notb.example", "c.example"}},
        // Routes for names that are not blocked (the canaries) cover nothing listed.
        {"only other names",
         {"use-application-dns.net", "other.example"},
         {"a.example", "www.a.example", "b.example", "m.b.example", "notb.example", "c.example",
          "www.c.example"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HostsBlockChoice::names(blocked, c.routed)->strings(), c.expected);
    }
}

TEST(HostsBlockChoiceTest, WithoutRoutingTheBlockedListItselfIsHandedBack) {
    const DomainList blocked = list({"a.example", "www.a.example"});
    EXPECT_EQ(HostsBlockChoice::names(blocked, {}), blocked);
    const std::vector<std::string> elsewhere = {"other.example"};
    EXPECT_EQ(HostsBlockChoice::names(blocked, elsewhere), blocked);
    const std::vector<std::string> all = {"a.example"};
    EXPECT_TRUE(HostsBlockChoice::names(blocked, all)->empty());
}

// Captured, a block of up to the limit stays whole (after what the routing covers); a
// longer one goes whole, not cut to an arbitrary part.
TEST(HostsBlockChoiceTest, WhileCapturedALongBlockIsLeftOutWhole) {
    std::vector<std::string> names;
    for (size_t i = 0; i < HostsBlockChoice::capturedLimit; ++i)
        names.push_back("s" + std::to_string(i) + ".example");
    const DomainList atLimit = list(names);
    EXPECT_EQ(HostsBlockChoice::names(atLimit, {}, true), atLimit);
    names.push_back("one-more.example");
    const DomainList overLimit = list(names);
    EXPECT_TRUE(HostsBlockChoice::names(overLimit, {}, true)->empty());
    EXPECT_EQ(HostsBlockChoice::names(overLimit, {}, false), overLimit);
    // What the routing covers does not count against the limit.
    const std::vector<std::string> routed = {"one-more.example", "s0.example"};
    EXPECT_EQ(HostsBlockChoice::names(overLimit, routed, true)->size(), HostsBlockChoice::capturedLimit - 1);
}

}  // namespace
}  // namespace vantry
