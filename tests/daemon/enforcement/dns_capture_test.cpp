// The machine's DNS is captured while anything is blocked, the forwarder listens and has an
// upstream beyond this machine to pass the rest to; a capture the packet filter refuses is
// said once and tried again now and then; a short hosts block stays beside it, a long one goes.

#include "daemon/enforcement/dns_capture.hpp"

#include <gtest/gtest.h>

#include "core/hosts_block_choice.hpp"
#include "core/hosts_file.hpp"
#include "support/daemon_harness.hpp"
#include "support/log_recorder.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

const Calendar newYork = Calendar::named("America/New_York");

Moment local(int hour, int minute) { return newYork.moment(2025, 3, 4, hour, minute, 0); }

struct DNSCaptureTest : ::testing::Test, DaemonHarness {
    LogRecorder logs;
    FakePacketFilter& filter = *fakes.packetFilter;

    void SetUp() override {
        root.write("etc/hosts", "127.0.0.1\tlocalhost\n");
        upstreams({"192.0.2.1"});
        fakes.clock->set(local(11, 0));
        daemon.prepare();
        parts.enforcer.startForwarder();
        configure(config({"example.com"}));
    }
    StoredConfig config(std::vector<std::string> sites) const { return blockingWithLunch(std::move(sites)); }
    void upstreams(const std::vector<std::string>& servers) {
        fakes.dynamicStore->entries[std::string(globalDNSKey)] = json::Json{{"ServerAddresses", servers}};
    }
    void tickAt(Moment moment) {
        fakes.clock->set(moment);
        daemon.tick();
    }
    std::string hosts() const { return TempRoot::read(root.paths().hostsFile()); }
};

TEST_F(DNSCaptureTest, CapturedWhileBlockedWithAnUpstreamAndLetGoOtherwise) {
    tickAt(local(11, 0));
    EXPECT_TRUE(filter.capturing);
    EXPECT_EQ(parts.capture.status(), DNSCapture::Status::on);
    EXPECT_EQ(logs.count("DNS capture on \u2014 every lookup on this machine passes the forwarder"), 1u);
    tickAt(local(11, 1));
    EXPECT_EQ(filter.captureChanges, 1u);

    // A break blocks nothing: the capture goes with the rest of the table.
    tickAt(local(12, 0));
    EXPECT_FALSE(filter.capturing);
    EXPECT_EQ(logs.count("DNS capture ended"), 1u);
    tickAt(local(12, 30));
    EXPECT_TRUE(filter.capturing);

    // Only servers on this machine to forward to: capturing would leave the machine without DNS.
    upstreams({"127.0.0.53"});
    tickAt(local(12, 31));
    EXPECT_FALSE(filter.capturing);
    upstreams({"127.0.0.53", "192.0.2.1"});
    tickAt(local(12, 32));
    EXPECT_TRUE(filter.capturing);

    // The daemon stopping takes it away.
    parts.enforcer.stop();
    EXPECT_FALSE(filter.capturing);
}

// Domains past what the routing holds are blocked by name only, unless the capture sends
// every lookup to the forwarder anyway: only then is it worth a warning, once.
TEST_F(DNSCaptureTest, TheRoutingsLimitIsWarnedOfOnlyWithoutTheCapture) {
    fakes.domainRouting->routable = 2;  // the four canaries and example.com are routed
    const std::string warning =
        "WARNING: DNS routing holds at most 2 domains \u2014 3 blocked domain(s) are blocked by name only "
        "(hosts file)";
    tickAt(local(11, 0));
    ASSERT_TRUE(filter.capturing);
    EXPECT_EQ(logs.count(warning), 0u);
    upstreams({"127.0.0.53"});
    tickAt(local(11, 1));
    ASSERT_FALSE(filter.capturing);
    tickAt(local(11, 2));
    EXPECT_EQ(logs.count(warning), 1u);
}

// The warning says a state: it comes when the routing's limit starts leaving domains out with
// nothing else to carry them, and not again at each site added while that lasts.
TEST_F(DNSCaptureTest, TheRoutingsLimitIsWarnedOfWhenItComesToBeNotAtEachChange) {
    fakes.domainRouting->routable = 2;
    upstreams({"127.0.0.53"});
    std::vector<std::string> sites = {"example.com"};
    for (int minute = 0; minute < 4; ++minute) {
        sites.push_back("site" + std::to_string(minute) + ".example");
        configure(config(sites));
        tickAt(local(11, minute));
    }
    ASSERT_FALSE(filter.capturing);
    EXPECT_EQ(logs.count("WARNING: DNS routing holds at most 2 domains", true), 1u);
    EXPECT_EQ(
        logs.count("WARNING: DNS routing holds at most 2 domains \u2014 4 blocked domain(s) are blocked by "
                   "name only (hosts file)"),
        1u);

    // The capture carries what the routing leaves out; once it ends, the limit is news again.
    upstreams({"192.0.2.1"});
    tickAt(local(11, 5));
    ASSERT_TRUE(filter.capturing);
    sites.push_back("more.example");
    configure(config(sites));
    tickAt(local(11, 6));
    EXPECT_EQ(logs.count("WARNING: DNS routing holds at most 2 domains", true), 1u);
    upstreams({"127.0.0.53"});
    tickAt(local(11, 7));
    tickAt(local(11, 8));
    EXPECT_EQ(logs.count("WARNING: DNS routing holds at most 2 domains", true), 2u);
}

// IPv6 lookups are captured only while the forwarder listens on ::1 to take them, and those
// asked of link-local servers only while it has a port for them (it is handed to the filter);
// without one the capture is partial and says so once. A change of either follows without
// ending the capture.
TEST(DNSCaptureScopeTest, IPv6IsCapturedOnlyWhereTheForwarderTakesIt) {
    FakePacketFilter filter;
    DNSCapture capture(filter);
    const std::string ipv4Only = "DNS capture covers IPv4 only: the forwarder does not listen on ::1";
    EXPECT_EQ(capture.keep(true, false, 5300),
              (DNSCapture::News{"DNS capture on \u2014 every lookup on this machine passes the forwarder",
                                ipv4Only}));
    EXPECT_TRUE(filter.capturing);
    EXPECT_FALSE(filter.capturingIPv6);
    EXPECT_EQ(filter.capturedLinkLocalPort, 0);
    EXPECT_TRUE(capture.keep(true, false, 5300).empty());

    EXPECT_TRUE(capture.keep(true, true, 5300).empty());
    EXPECT_TRUE(filter.capturingIPv6);
    EXPECT_EQ(filter.capturedLinkLocalPort, 5300);
    EXPECT_EQ(capture.status(), DNSCapture::Status::on);

    EXPECT_EQ(capture.keep(true, true, 0), DNSCapture::News{DNSCapture::linkLocalLeftOut});
    EXPECT_EQ(capture.status(), DNSCapture::Status::partial);
    EXPECT_STREQ(DNSCapture::name(capture.status()), "partial");
    EXPECT_EQ(filter.capturedLinkLocalPort, 0);
    EXPECT_TRUE(capture.keep(true, true, 0).empty());
    EXPECT_TRUE(capture.keep(true, true, 5301).empty());
    EXPECT_EQ(capture.status(), DNSCapture::Status::on);
    EXPECT_EQ(filter.capturedLinkLocalPort, 5301);

    EXPECT_EQ(capture.keep(true, false, 5301), DNSCapture::News{ipv4Only});
    EXPECT_FALSE(filter.capturingIPv6);
    EXPECT_EQ(filter.captureChanges, 5u);

    EXPECT_EQ(capture.keep(true, true, 0), DNSCapture::News{DNSCapture::linkLocalLeftOut});
    EXPECT_EQ(capture.keep(false, true, 0), DNSCapture::News{"DNS capture ended"});
    EXPECT_FALSE(filter.capturing);
    EXPECT_EQ(capture.status(), DNSCapture::Status::off);
}

TEST_F(DNSCaptureTest, ARefusedCaptureIsSaidOnceAndTriedAgainLater) {
    filter.failure = "Operation not supported";
    tickAt(local(11, 0));
    EXPECT_EQ(parts.capture.status(), DNSCapture::Status::unavailable);
    for (int64_t pass = 1; pass < DNSCapture::retryEveryPasses; ++pass)
        tickAt(local(11, 0) + std::chrono::seconds(2 * pass));
    EXPECT_EQ(logs.count("WARNING: DNS cannot be captured here (Operation not supported)", true), 1u);
    filter.failure.reset();
    tickAt(local(11, 5));
    EXPECT_TRUE(filter.capturing);
    // The hosts block holds the names all along.
    EXPECT_NE(hosts().find("0.0.0.0 example.com\n"), std::string::npos);
}

TEST_F(DNSCaptureTest, ALongBlockLeavesTheHostsFileWhileCapturedAndComesBackWithout) {
    std::vector<std::string> sites;
    for (size_t i = 0; i < HostsBlockChoice::capturedLimit; ++i)
        sites.push_back("s" + std::to_string(i) + ".example");
    configure(config(sites));
    tickAt(local(11, 0));
    ASSERT_TRUE(filter.capturing);
    EXPECT_EQ(hosts().find(std::string(HostsFile::beginMarker)), std::string::npos);
    // The hosts file is not written, and the block is news all the same, as is its end.
    const std::string applied = "block applied (" + std::to_string(2 * sites.size()) + " hostnames)";
    EXPECT_EQ(logs.count(applied), 1u);
    tickAt(local(12, 0));
    EXPECT_EQ(logs.count("block lifted (nothing to block right now)"), 1u);
    tickAt(local(12, 30));
    EXPECT_EQ(logs.count(applied), 2u);

    upstreams({});
    tickAt(local(12, 31));
    EXPECT_NE(hosts().find("0.0.0.0 s7.example\n"), std::string::npos);
}

}  // namespace
}  // namespace vantry
