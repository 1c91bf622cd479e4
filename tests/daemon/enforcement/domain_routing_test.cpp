// The enforcement pass hands the domain routing the blocked and the configured domains, reduced to
// those without a listed parent, with the DNS canaries while anything is blocked, as long as the
// forwarder listens: through breaks the forwarder still sees the sites' lookups.

#include <gtest/gtest.h>

#include "core/hosts_file.hpp"
#include "core/password_hasher.hpp"
#include "support/daemon_harness.hpp"
#include "support/dns_wire.hpp"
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
        configure(blockingWithLunch({"example.com", "news.example.com", "example.org"}));
    }
    void tickAt(Moment moment) {
        fakes.clock->set(moment);
        daemon.tick();
    }
};

// The canaries come first, so that a routing limit never leaves them out.
const std::vector<std::string> routedInFocus = {"_dns.resolver.arpa", "mask-h2.icloud.com",
                                                "mask.icloud.com",    "use-application-dns.net",
                                                "example.com",        "example.org"};

TEST_F(DomainRoutingTest, FocusRoutesTheReducedSetWithTheCanariesAndBreaksKeepTheSites) {
    tickAt(local(11, 0));
    EXPECT_EQ(routing.routings, std::vector<std::vector<std::string>>{routedInFocus});
    // The canaries get resolver files too, but no place in the hosts file.
    for (const char* canary :
         {"use-application-dns.net", "mask.icloud.com", "mask-h2.icloud.com", "_dns.resolver.arpa"}) {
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

// A name whose lookups the routes in force send to the forwarder needs no line in the hosts
// file, which every lookup on the machine reads; the others keep theirs.
TEST_F(DomainRoutingTest, TheHostsBlockLeavesOutWhatTheRoutesInForceCover) {
    const auto hosts = [&] { return TempRoot::read(root.paths().hostsFile()); };
    tickAt(local(11, 0));
    for (const char* name : {"example.com", "www.news.example.com", "www.example.org"}) {
        EXPECT_NE(hosts().find(std::string("\n0.0.0.0 ") + name + "\n"), std::string::npos) << name;
    }
    struct Step {
        size_t held;
        std::vector<std::string> inHosts;
        std::vector<std::string> notInHosts;
    };
    const std::vector<Step> steps = {
        // The canaries and example.com held: example.org is blocked by the hosts file alone.
        {5, {"example.org", "www.example.org"}, {"example.com", "news.example.com", "www.news.example.com"}},
        {routedInFocus.size(), {}, {"example.com", "example.org"}},
        // The resolver lost the routes: every name goes back.
        {0, {"example.com", "www.news.example.com", "example.org"}, {}},
    };
    int minute = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.held);
        routing.routesHeld = step.held;
        tickAt(local(11, minute++));
        for (const std::string& name : step.inHosts)
            EXPECT_NE(hosts().find("\n0.0.0.0 " + name + "\n"), std::string::npos) << name;
        for (const std::string& name : step.notInHosts)
            EXPECT_EQ(hosts().find(" " + name + "\n"), std::string::npos) << name;
    }
    EXPECT_EQ(logs.count("hosts file carries 2 of them \u2014 DNS routing sends the others to the forwarder"),
              1u);
    EXPECT_EQ(logs.count("hosts file carries 0 of them \u2014 DNS routing sends the others to the forwarder"),
              1u);
    EXPECT_EQ(logs.count("block lifted", true), 0u);

    // A break empties it whatever the routing holds.
    routing.routesHeld = routedInFocus.size();
    tickAt(local(12, 0));
    EXPECT_EQ(hosts().find(std::string(HostsFile::beginMarker)), std::string::npos);
}

TEST_F(DomainRoutingTest, UninstallRemovesTheLinks) {
    tickAt(local(11, 0));
    parts.enforcer.lift();
    EXPECT_TRUE(routing.routed.empty());
    EXPECT_EQ(routing.removals, 1u);
    // The connection cut goes with the rest.
    EXPECT_EQ(fakes.packetFilter->removals, 1u);
}

// The encrypted-DNS services of the list go to the forwarder with the canaries while anything is
// blocked and get "no such domain" there, their addresses are refused, and none of them enters
// the hosts file.
TEST(EncryptedDNSServicesTest, RoutedAnsweredNoSuchDomainAndRefusedWhileAnythingIsBlocked) {
    TempRoot root;
    root.write(root.paths().encryptedDNSEndpointsFile(), "dns.example chrome.dns.example\n192.0.2.1\n");
    root.write("etc/hosts", "127.0.0.1\tlocalhost\n");
    FakePlatform fakes;
    Subsystems parts(root.paths(), fakes.platform(), {"127.0.0.1", 0, "America/New_York"});
    Daemon daemon(parts);
    LogRecorder logs;
    fakes.clock->set(local(11, 0));
    daemon.prepare();
    EXPECT_EQ(logs.count("no list of encrypted-DNS services", true), 0u);
    StoredConfig config = StoredConfig::empty();
    config.password = PasswordHasher::makeRecord("correct horse", 1000);
    config.blocklist = {"example.com"};
    BreakWindow lunch;
    lunch.start = "12:00";
    lunch.end = "12:30";
    config.breaks = {lunch};
    ASSERT_TRUE(parts.store.replaceConfig(config).ok());
    const auto answer = [&](const char* name) {
        return rcodeOf(parts.forwarder.respond(dnsQuery(name), false));
    };

    daemon.tick();
    EXPECT_EQ(fakes.domainRouting->routed,
              (std::vector<std::string>{"_dns.resolver.arpa", "dns.example", "mask-h2.icloud.com",
                                        "mask.icloud.com", "use-application-dns.net", "example.com"}));
    EXPECT_EQ(answer("chrome.dns.example"), 3);
    EXPECT_EQ(fakes.packetFilter->refusedResolvers, std::vector<IPAddress>{*IPAddress::parse("192.0.2.1")});
    EXPECT_EQ(TempRoot::read(root.paths().hostsFile()).find("dns.example"), std::string::npos);

    fakes.clock->set(local(12, 0));
    daemon.tick();
    // The answer drained with the tick counted for no site.
    EXPECT_TRUE(parts.stats.today().blockedConnections.empty());
    EXPECT_EQ(fakes.domainRouting->routed, (std::vector<std::string>{"example.com"}));
    EXPECT_NE(answer("chrome.dns.example"), 3);
    EXPECT_TRUE(fakes.packetFilter->refusedResolvers.empty());
}

}  // namespace
}  // namespace vantry
