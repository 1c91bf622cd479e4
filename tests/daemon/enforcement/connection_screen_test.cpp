// While anything is blocked, the connections whose opening names a blocked site (or
// hides its name behind an ECH provider's) are refused and counted as blocked connections; through a break,
// nothing is inspected. An inspector that cannot start is said once and tried again.

#include "daemon/enforcement/connection_screen.hpp"

#include <gtest/gtest.h>

#include "support/daemon_harness.hpp"
#include "support/log_recorder.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;
using Verdict = ConnectionInspector::Verdict;

const Calendar newYork = Calendar::named("America/New_York");

Moment local(int hour, int minute) { return newYork.moment(2025, 3, 4, hour, minute, 0); }

TEST(ConnectionScreenRuleTest, BlockedAndHiddenNamesAreRefused) {
    const DomainIndex blocked(NameList{"example.com", "news.example"});
    struct Case {
        DestinationName name;
        Verdict verdict;
        const char* domain;  // noted under; "" for none
    };
    const Case cases[] = {
        {DestinationName::of("example.com"), Verdict::reject, "example.com"},
        {DestinationName::of("cdn.www.example.com"), Verdict::reject, "example.com"},
        {DestinationName::of("notexample.com"), Verdict::accept, ""},
        {DestinationName::of("free.test"), Verdict::accept, ""},
        {DestinationName::none(), Verdict::accept, ""},
        {DestinationName::hidden("news.example"), Verdict::reject, "news.example"},
        // Hidden behind a provider's public name, or no name at all: refused. A hello
        // with the extension and a name outside is judged by that name.
        {DestinationName::hidden("cloudflare-ech.com"), Verdict::reject, ""},
        {DestinationName::hidden(""), Verdict::reject, ""},
        {DestinationName::hidden("free.test"), Verdict::accept, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.text());
        std::optional<std::string_view> domain;
        EXPECT_EQ(ConnectionScreen::judge(blocked, c.name, domain), c.verdict);
        EXPECT_EQ(std::string(domain.value_or("")), c.domain);
    }
    // Nothing blocked: nothing refused, hidden or not.
    std::optional<std::string_view> domain;
    EXPECT_EQ(ConnectionScreen::judge(DomainIndex(), DestinationName::hidden(""), domain), Verdict::accept);
}

struct ConnectionScreenTest : ::testing::Test, DaemonHarness {
    LogRecorder logs;
    FakeConnectionInspector& inspector = *fakes.connectionInspector;

    void SetUp() override {
        root.write("etc/hosts", "127.0.0.1\tlocalhost\n");
        fakes.clock->set(local(11, 0));
        daemon.prepare();
        configure(blockingWithLunch({"example.com"}));
    }
    void tickAt(Moment moment) {
        fakes.clock->set(moment);
        daemon.tick();
    }
    Verdict open(const std::string& name) {
        return inspector.open({false, *IPAddress::parse("192.0.2.80"), 443}, DestinationName::of(name));
    }
};

TEST_F(ConnectionScreenTest, BlockedNamesRefusedAndCountedWhileBlocking) {
    tickAt(local(11, 0));
    ASSERT_TRUE(inspector.inspecting());
    EXPECT_EQ(
        logs.count("connection inspection on \u2014 names read from TLS, QUIC, HTTP and proxy requests"), 1u);
    EXPECT_EQ(open("www.example.com"), Verdict::reject);
    EXPECT_EQ(open("free.test"), Verdict::accept);
    tickAt(local(11, 1));
    EXPECT_EQ(inspector.starts, 1u);
    EXPECT_EQ(parts.stats.today().blockedConnections, (DailyStats::Counts{{"example.com", 1}}));

    // A break blocks nothing: nothing is inspected, and it comes back after.
    tickAt(local(12, 0));
    EXPECT_FALSE(inspector.inspecting());
    EXPECT_EQ(logs.count("connection inspection ended"), 1u);
    EXPECT_EQ(open("www.example.com"), Verdict::accept);
    tickAt(local(12, 30));
    EXPECT_TRUE(inspector.inspecting());
    EXPECT_EQ(open("www.example.com"), Verdict::reject);
}

TEST_F(ConnectionScreenTest, AnInspectorThatCannotStartIsSaidOnceAndTriedAgain) {
    inspector.failure = "no queue here";
    const std::string warning =
        "WARNING: connections cannot be inspected here (no queue here) \u2014 a connection that names a "
        "blocked site is refused only by its address";
    for (int minute = 0; minute < 5; ++minute) tickAt(local(11, minute));
    EXPECT_FALSE(inspector.inspecting());
    EXPECT_EQ(logs.count(warning), 1u);
    inspector.failure.reset();
    for (int64_t pass = 0; pass < ConnectionScreen::retryEveryPasses && !inspector.inspecting(); ++pass) {
        tickAt(local(11, 5) + std::chrono::seconds(2 * pass));
    }
    EXPECT_TRUE(inspector.inspecting());
}

}  // namespace
}  // namespace vantry
