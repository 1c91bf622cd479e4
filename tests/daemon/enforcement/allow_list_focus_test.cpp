// Allow-list focus holds while every lookup passes the forwarder: in focus the capture is
// kept even without a blocklist (and through breaks, to learn what to cut), names outside the
// list get the blocked reply, and state.json says so; where the capture is refused it is not entered, the
// blocklist holds, and the log and state.json say so once; a break ends it.

#include "daemon/enforcement/allow_list_focus.hpp"

#include <gtest/gtest.h>

#include "core/daemon_state.hpp"
#include "core/dns_message.hpp"
#include "core/password_hasher.hpp"
#include "support/daemon_harness.hpp"
#include "support/dns_wire.hpp"
#include "support/log_recorder.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

const Calendar newYork = Calendar::named("America/New_York");

Moment local(int hour, int minute) { return newYork.moment(2025, 3, 4, hour, minute, 0); }

struct AllowListFocusTest : ::testing::Test, DaemonHarness {
    LogRecorder logs;
    FakePacketFilter& filter = *fakes.packetFilter;

    void SetUp() override {
        root.write("etc/hosts", "127.0.0.1\tlocalhost\n");
        fakes.dynamicStore->entries[std::string(globalDNSKey)] =
            json::Json{{"ServerAddresses", std::vector<std::string>{"192.0.2.1"}}};
        fakes.clock->set(local(11, 0));
        daemon.prepare();
        parts.enforcer.startForwarder();
    }
    void configureWith(std::vector<std::string> blocklist, std::vector<std::string> allowlist) {
        StoredConfig config = StoredConfig::empty();
        config.password = PasswordHasher::makeRecord("correct horse", 1000);
        config.blocklist = std::move(blocklist);
        config.allowlist = std::move(allowlist);
        BreakWindow lunch;
        lunch.start = "12:00";
        lunch.end = "12:30";
        config.breaks = {lunch};
        configure(std::move(config));
    }
    void tickAt(Moment moment) {
        fakes.clock->set(moment);
        daemon.tick();
    }
    // Whether the forwarder answers `name` itself with the blocked reply (0.0.0.0).
    bool refused(const std::string& name) {
        const std::vector<uint8_t> query = dnsQuery(name, 1);
        DNSQuestion question;
        EXPECT_TRUE(DNSMessage::readQuestion(query, question));
        std::vector<uint8_t> blocked;
        DNSMessage::appendBlockedResponse(query, question, DNSForwarder::blockedTTL, blocked);
        return parts.forwarder.respond(query, false) == blocked;
    }
    std::optional<std::string> stateSays() {
        return DaemonState::load(root.paths().stateFile()).allowListFocus;
    }
};

TEST_F(AllowListFocusTest, InForceDuringFocusWithTheCaptureEvenWithoutABlocklist) {
    configureWith({}, {"docs.example.net"});
    tickAt(local(11, 0));
    EXPECT_TRUE(filter.capturing);
    EXPECT_EQ(parts.enforcer.allowListFocus(), AllowListFocus::Status::on);
    EXPECT_TRUE(refused("unrelated.org"));
    EXPECT_TRUE(refused("notexample.net"));
    EXPECT_EQ(stateSays(), "on");
    EXPECT_TRUE(refused("cdn.unrelated.org"));
    tickAt(local(11, 1));
    EXPECT_EQ(logs.count("allow-list focus in force", true), 1u);
    // The refusals count per site, once a minute.
    EXPECT_EQ(parts.stats.today().blockedConnections,
              (DailyStats::Counts{{"notexample.net", 1}, {"unrelated.org", 1}}));

    // A break ends it. The capture stays, so that the addresses the break's lookups lead to are
    // learned and their connections can be cut when focus returns; a pause lets it go.
    tickAt(local(12, 0));
    EXPECT_EQ(parts.enforcer.allowListFocus(), AllowListFocus::Status::off);
    EXPECT_TRUE(filter.capturing);
    ASSERT_TRUE(parts.store.pauseUntil(local(12, 20)).ok());
    tickAt(local(12, 1));
    EXPECT_FALSE(filter.capturing);
    EXPECT_EQ(logs.count("allow-list focus ended"), 1u);
    EXPECT_EQ(stateSays(), std::nullopt);

    // Back in focus, and the daemon stopping takes it away with the capture.
    tickAt(local(12, 30));
    EXPECT_EQ(parts.enforcer.allowListFocus(), AllowListFocus::Status::on);
    parts.enforcer.stop();
    EXPECT_EQ(parts.enforcer.allowListFocus(), AllowListFocus::Status::off);
    EXPECT_FALSE(filter.capturing);
}

TEST_F(AllowListFocusTest, WithoutTheCaptureItIsRefusedAndTheBlocklistHolds) {
    filter.failure = "Operation not supported";
    configureWith({"example.com"}, {"docs.example.net"});
    for (int minute = 0; minute < 5; ++minute) tickAt(local(11, minute));
    EXPECT_EQ(parts.enforcer.allowListFocus(), AllowListFocus::Status::unenforceable);
    EXPECT_EQ(logs.count("WARNING: allow-list focus cannot be enforced here: not every lookup passes the "
                         "forwarder (DNS capture unavailable) \u2014 the blocklist stays in force"),
              1u);
    EXPECT_EQ(stateSays(), "unenforceable");
    EXPECT_TRUE(refused("www.example.com"));
    EXPECT_NE(TempRoot::read(root.paths().hostsFile()).find("0.0.0.0 example.com\n"), std::string::npos);

    // Once the capture can be had (it is tried again now and then), allow-list focus follows.
    filter.failure.reset();
    for (int64_t pass = 0; pass < DNSCapture::retryEveryPasses; ++pass)
        tickAt(local(11, 30) + std::chrono::seconds(2 * pass));
    EXPECT_EQ(parts.enforcer.allowListFocus(), AllowListFocus::Status::on);
    EXPECT_TRUE(refused("unrelated.org"));
    EXPECT_EQ(logs.count("allow-list focus in force", true), 1u);
}

}  // namespace
}  // namespace vantry
