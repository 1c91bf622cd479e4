// The enforcement pass hands the domain routing the blocked and the configured domains, reduced to
// those without a listed parent, with the DNS canaries while anything is blocked, as long as the
// forwarder listens: through breaks the forwarder still sees the sites' lookups.

#include <gtest/gtest.h>

#include "core/hosts_file.hpp"
#include "core/password_hasher.hpp"
#include "support/daemon_harness.hpp"
#include "support/log_recorder.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

const Calendar newYork = Calendar::named("America/New_York");

Moment local(int hour, int minute) { return newYork.moment(2025, 3, 4, hour, minute, 0); }

struct DomainRoutingTest : ::testing::Test, DaemonHarness {
    LogRecorder logs;
    FakeDomainRouting& routing = *fakes.domainRouting;

    void SetUp() override {
        root.write("etc/hosts", "127.0.0.1\tlocalhost\n");
        fakes.clock->set(local(11, 0));
        daemon.prepare();
        StoredConfig config = StoredConfig::empty();
        config.password = PasswordHasher::makeRecord("correct horse", 1000);
        config.blocklist = {"example.com", "news.example.com", "example.org"};
        BreakWindow lunch;
        lunch.name = "Lunch";
        lunch.start = "12:00";
        lunch.end = "12:30";
        config.breaks = {lunch};
        configure(config);
    }
    void tickAt(Moment moment) {
        fakes.clock->set(moment);
        daemon.tick();
    }
};

// The canaries come first, so that a routing limit never leaves them out.
const std::vector<std::string> routedInFocus = {"mask-h2.icloud.com", "mask.icloud.com",
                                                "use-application-dns.net", "example.com", "example.org"};

TEST_F(DomainRoutingTest, FocusRoutesTheReducedSetWithTheCanariesAndBreaksKeepTheSites) {
    tickAt(local(11, 0));
    EXPECT_EQ(routing.routings, std::vector<std::vector<std::string>>{routedInFocus});
    // The canaries get resolver files too, but no place in the hosts file.
    for (const char* canary : {"use-application-dns.net", "mask.icloud.com", "mask-h2.icloud.com"}) {
        EXPECT_TRUE(std::filesystem::exists(root.paths().resolverDir() / canary)) << canary;
        EXPECT_EQ(TempRoot::read(root.paths().hostsFile()).find(canary), std::string::npos) << canary;
    }

    // Steady ticks only keep the routes; what the routing reports is logged.
    routing.news = {"DNS routing: put back"};
    tickAt(local(11, 1));
    tickAt(local(11, 2));
    EXPECT_EQ(routing.routings.size(), 1u);
    EXPECT_EQ(routing.keeps, 2u);
    EXPECT_EQ(logs.count("DNS routing: put back"), 1u);

    tickAt(local(12, 0));
    EXPECT_EQ(routing.routed, (std::vector<std::string>{"example.com", "example.org"}));
    EXPECT_EQ(routing.routings.size(), 2u);
    tickAt(local(12, 30));
    EXPECT_EQ(routing.routed, routedInFocus);
}

TEST_F(DomainRoutingTest, UninstallRemovesTheLinks) {
    tickAt(local(11, 0));
    parts.enforcer.lift();
    EXPECT_TRUE(routing.routed.empty());
    EXPECT_EQ(routing.removals, 1u);
    // The connection cut goes with the rest.
    EXPECT_EQ(fakes.packetFilter->removals, 1u);
}

}  // namespace
}  // namespace vantry
