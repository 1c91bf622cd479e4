#include "daemon/enforcement/connection_cutter.hpp"

#include <gtest/gtest.h>

#include "support/fake_platform.hpp"

namespace vantry {
namespace {

using testing::FakeClock;
using testing::FakePacketFilter;

IPAddress ip(const char* text) { return *IPAddress::parse(text); }

std::shared_ptr<const DomainIndex> blocking(std::vector<std::string> names) {
    return std::make_shared<const DomainIndex>(NameList::of(names));
}

struct ConnectionCutterTest : ::testing::Test {
    FakeClock clock;
    FakePacketFilter filter;
    ConnectionCutter cutter{filter, clock};

    void learnSites() {
        cutter.learn({{"video.example", ip("203.0.113.1"), clock.now(), 60},
                      {"www.video.example", ip("2001:db8::1"), clock.now(), 60},
                      {"news.example", ip("198.51.100.1"), clock.now(), 60}});
    }
};

TEST_F(ConnectionCutterTest, BlockStartCutsTheLearnedAddressesForABoundedTime) {
    learnSites();
    const auto news = cutter.block(blocking({"video.example"}));
    EXPECT_EQ(filter.cutting,
              (std::map<IPAddress, std::chrono::seconds>{{ip("203.0.113.1"), ConnectionCutter::cutFor},
                                                         {ip("2001:db8::1"), ConnectionCutter::cutFor}}));
    EXPECT_EQ(news, (ConnectionCutter::News{"connections cut to 2 address(es) of blocked sites for 300 s"}));

    // A site added later is cut on its own; video's addresses are not cut again.
    cutter.block(blocking({"news.example", "video.example"}));
    EXPECT_EQ(filter.cuts.back(), std::vector<IPAddress>{ip("198.51.100.1")});

    // Unblocking news releases its address at once.
    clock.advance(10);
    cutter.block(blocking({"video.example"}));
    EXPECT_EQ(filter.releases.back(), std::vector<IPAddress>{ip("198.51.100.1")});

    // Past the cut's time nothing is released by hand: the filter's own timeout took it.
    clock.advance(double(ConnectionCutter::cutFor.count()));
    filter.releases.clear();
    cutter.block(blocking({"news.example"}));
    EXPECT_TRUE(filter.releases.empty());
}

// Allow-list focus cuts what was learned for every name it does not let through, spares an
// address an allowed name shares, and releases its cuts when it ends.
TEST_F(ConnectionCutterTest, AllowListFocusCutsEverySiteOutsideTheListUntilItEnds) {
    learnSites();
    cutter.learn({{"docs.example", ip("192.0.2.7"), clock.now(), 60},
                  {"cdn.docs.example", ip("198.51.100.1"), clock.now(), 60},  // shared with news
                  {"stale.example", ip("192.0.2.99"), clock.now() - AddressBook::retention, 60}});
    const auto news = cutter.refuseAllBut(blocking({"docs.example"}));
    EXPECT_EQ(filter.cutting,
              (std::map<IPAddress, std::chrono::seconds>{{ip("203.0.113.1"), ConnectionCutter::cutFor},
                                                         {ip("2001:db8::1"), ConnectionCutter::cutFor}}));
    EXPECT_EQ(news, (ConnectionCutter::News{
                        "connections cut to 2 address(es) of sites outside the allow list for 300 s"}));
    // The same list again cuts nothing new.
    EXPECT_TRUE(cutter.refuseAllBut(blocking({"docs.example"})).empty());
    EXPECT_EQ(filter.cuts.size(), 1u);
    // A blocklist changing meanwhile leaves those cuts alone.
    cutter.block(blocking({"chat.example"}));
    EXPECT_TRUE(filter.releases.empty());

    clock.advance(10);
    cutter.refuseAllBut(nullptr);
    ASSERT_FALSE(filter.releases.empty());
    EXPECT_TRUE(filter.cutting.empty());
    EXPECT_EQ(filter.releases.back(), (std::vector<IPAddress>{ip("203.0.113.1"), ip("2001:db8::1")}));
}

// Allow-list focus refuses the resolvers without a blocklist, keeps the table (where the DNS
// capture lives) when the blocklist empties during it and when it ends; the table goes when
// nothing is blocked afterwards.
TEST_F(ConnectionCutterTest, AllowListFocusHoldsTheTableAndRefusesTheResolversWithoutABlocklist) {
    ConnectionCutter withResolvers{filter, clock, {ip("1.1.1.1")}};
    withResolvers.block(blocking({}));
    const size_t removals = filter.removals;
    withResolvers.refuseAllBut(blocking({"docs.example"}));
    EXPECT_EQ(filter.refusedResolvers, std::vector<IPAddress>{ip("1.1.1.1")});
    withResolvers.block(blocking({"video.example"}));
    withResolvers.block(blocking({}));
    EXPECT_EQ(filter.removals, removals);
    EXPECT_TRUE(filter.present);
    withResolvers.refuseAllBut(nullptr);
    EXPECT_TRUE(filter.present);
    withResolvers.block(blocking({}));
    EXPECT_EQ(filter.removals, removals + 1);
    EXPECT_FALSE(filter.present);
}

TEST_F(ConnectionCutterTest, NothingBlockedRemovesTheTableAlsoOneLeftBefore) {
    // The first pass with nothing blocked clears what a stopped daemon may have left.
    cutter.block(blocking({}));
    EXPECT_EQ(filter.removals, 1u);
    cutter.block(blocking({}));
    EXPECT_EQ(filter.removals, 1u);

    learnSites();
    cutter.block(blocking({"video.example"}));
    cutter.block(blocking({}));
    EXPECT_EQ(filter.removals, 2u);
    EXPECT_FALSE(filter.present);
}

TEST_F(ConnectionCutterTest, AnUnavailableFilterIsReportedOnceAndTheBlockGoesOn) {
    learnSites();
    filter.failure = "Operation not supported";
    const auto first = cutter.block(blocking({"video.example"}));
    EXPECT_EQ(first,
              (ConnectionCutter::News{"ERROR: connections to blocked sites cannot be cut (Operation not "
                                      "supported) \u2014 the DNS block carries on"}));
    EXPECT_TRUE(cutter.block(blocking({})).empty());
    EXPECT_TRUE(cutter.block(blocking({"news.example"})).empty());
    // Once it works again, so does the cut.
    filter.failure.reset();
    cutter.block(blocking({}));
    cutter.block(blocking({"video.example"}));
    EXPECT_EQ(filter.cutting.size(), 2u);
}

// The well-known resolvers' encrypted-DNS ports are refused while anything is blocked, in the
// same table, and go with it; a refusal that fails is tried again when the block changes.
TEST_F(ConnectionCutterTest, ResolversAreRefusedWhileAnythingIsBlocked) {
    const std::vector<IPAddress> resolvers = {ip("192.0.2.1"), ip("2001:db8::53")};
    ConnectionCutter refusing{filter, clock, resolvers};
    refusing.block(blocking({}));
    EXPECT_TRUE(filter.refusedResolvers.empty());
    EXPECT_FALSE(filter.present);

    refusing.block(blocking({"video.example"}));
    EXPECT_EQ(filter.refusedResolvers, resolvers);
    EXPECT_TRUE(filter.present);
    refusing.block(blocking({}));
    EXPECT_TRUE(filter.refusedResolvers.empty());
    EXPECT_FALSE(filter.present);

    filter.failure = "Operation not permitted";
    EXPECT_EQ(refusing.block(blocking({"video.example"})),
              (ConnectionCutter::News{"ERROR: encrypted DNS to the well-known resolvers cannot be refused "
                                      "(Operation not permitted) \u2014 the DNS block carries on"}));
    filter.failure.reset();
    refusing.block(blocking({"news.example", "video.example"}));
    EXPECT_EQ(filter.refusedResolvers, resolvers);
    // Refused once: a later change of the names leaves the refusal as it is.
    filter.refusedResolvers.clear();
    refusing.block(blocking({"news.example"}));
    EXPECT_TRUE(filter.refusedResolvers.empty());
    EXPECT_TRUE(refusing.removeAll().empty());
    EXPECT_FALSE(filter.present);
}

}  // namespace
}  // namespace vantry
