// The enforcement pass and the heartbeat through the Daemon, on a temporary root
// with a fake clock: the hosts block, cache flushes, pauses, breaks and state.json.

#include <gtest/gtest.h>

#include "core/daemon_state.hpp"
#include "core/hosts_file.hpp"
#include "core/password_hasher.hpp"
#include "support/daemon_harness.hpp"
#include "support/dns_wire.hpp"
#include "support/log_recorder.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

// Drives the daemon through whole ticks at chosen moments and compares what each leaves behind:
// the hosts file, the log lines, the recorded flush calls, the saved state and the forwarder's
// answers. The fixture starts at 11:00 with a plain hosts file and an unconfigured daemon, so a
// test stores its configuration before ticking if it needs one. Time moves only when a test sets
// or advances the fake clock, which is why moments and second counts can be compared exactly.
const Calendar newYork = Calendar::named("America/New_York");

// 2025-03-04 in New York (EST, UTC-5).
Moment local(int hour, int minute, int second = 0) {
    return newYork.moment(2025, 3, 4, hour, minute, second);
}

// The password record is made on the first call and reused by later ones. The two listed domains
// become four hostnames in the hosts block, since each also gets its www form.
StoredConfig configuredWith(std::vector<BreakWindow> breaks) {
    static const PasswordRecord record = PasswordHasher::makeRecord("correct horse", 1000);
    StoredConfig config = StoredConfig::empty();
    config.password = record;
    config.blocklist = {"example.com", "example.org"};
    config.breaks = std::move(breaks);
    return config;
}

BreakWindow lunch() {
    BreakWindow window;
    window.name = "Lunch";
    window.start = "12:00";
    window.end = "12:30";
    return window;
}

struct EnforcementTest : ::testing::Test, DaemonHarness {
    LogRecorder logs;

    // prepare() runs before any configuration is stored, so a test that skips configure() ticks an
    // unconfigured daemon.
    void SetUp() override {
        root.write("etc/hosts", userHosts);
        fakes.clock->set(local(11, 0));
        daemon.prepare();
    }
    std::string hosts() const { return TempRoot::read(root.paths().hostsFile()); }
    DaemonState state() const { return DaemonState::load(root.paths().stateFile()); }
    // One flush runs every entry of flushCalls, so with two programs four recorded calls count as
    // 2. The division rounds down: an incomplete flush does not show here.
    size_t flushes() const {
        return fakes.processRunner->calls.size() / fakes.processRunner->flushCalls.size();
    }

    static constexpr const char* userHosts = "127.0.0.1\tlocalhost\n10.0.0.7\tnas.lan\n";
};

TEST_F(EnforcementTest, FirstTickWritesTheBlockOnceAndFlushesOnce) {
    configure(configuredWith({lunch()}));
    daemon.tick();
    const std::vector<std::string> domains = {"example.com", "example.org", "www.example.com",
                                              "www.example.org"};
    EXPECT_EQ(hosts(), HostsFile::updating(userHosts, HostsFile::section(NameList::of(domains))));
    EXPECT_EQ(logs.count("block applied (4 hostnames)"), 1u);
    EXPECT_EQ(fakes.processRunner->calls, fakes.processRunner->flushCalls);

    logs.clear();
    fakes.clock->advance(2);
    daemon.tick();
    EXPECT_EQ(logs.count("block applied", true), 0u);
    EXPECT_EQ(flushes(), 1u);

    // Removed by hand: back on the next tick.
    root.write("etc/hosts", userHosts);
    fakes.clock->advance(2);
    daemon.tick();
    EXPECT_EQ(logs.count("block applied (4 hostnames)"), 1u);
    EXPECT_EQ(flushes(), 2u);
}

TEST_F(EnforcementTest, BreakLiftsTheBlockAndRewritesStateInTheSameTick) {
    configure(configuredWith({lunch()}));
    daemon.tick();
    EXPECT_EQ(state().phase, "focus");
    // During focus the phase ends where the next break starts.
    EXPECT_EQ(state().phaseEndsAt, local(12, 0));

    // The forwarder answers blocked names itself (an answer, no error even without upstreams).
    const auto lookup = [&] { return parts.forwarder.respond(dnsQuery("www.example.org"), false); };
    EXPECT_EQ(answerCount(lookup()), 1);

    fakes.clock->set(local(12, 0));
    daemon.tick();
    EXPECT_EQ(rcodeOf(lookup()), 2);  // no longer blocked: forwarded, and with no upstream a SERVFAIL
    EXPECT_TRUE(logs.contains("block lifted (nothing to block right now)"));
    EXPECT_EQ(hosts(), userHosts);
    const DaemonState onBreak = state();
    EXPECT_EQ(onBreak.phase, "break");
    EXPECT_EQ(onBreak.phaseEndsAt, local(12, 30));
    // This is only the second tick, so the phase change, not the regular heartbeat interval,
    // caused the rewrite.
    EXPECT_EQ(onBreak.updatedAt, local(12, 0));
    EXPECT_TRUE(onBreak.configured);
}

TEST_F(EnforcementTest, PauseLiftsTheBlockAndExpiresOnTheFirstTickAtItsEnd) {
    configure(configuredWith({lunch()}));
    daemon.tick();
    ASSERT_TRUE(parts.store.pauseUntil(local(11, 10)).ok());
    fakes.clock->advance(2);
    daemon.tick();
    EXPECT_TRUE(logs.contains("block lifted (paused until 2025-03-04 16:10:00 +0000)"));
    EXPECT_EQ(state().phase, "focus");  // a pause is not a phase

    fakes.clock->set(local(11, 9, 59));
    daemon.tick();
    EXPECT_TRUE(parts.store.pausedUntil().has_value());
    logs.clear();
    fakes.clock->set(local(11, 10));
    daemon.tick();
    EXPECT_FALSE(parts.store.pausedUntil().has_value());
    EXPECT_FALSE(std::filesystem::exists(root.paths().pauseFile()));
    EXPECT_EQ(logs.lines().front(), "pause expired \u2014 blocking resumed");
    EXPECT_TRUE(logs.contains("block applied (4 hostnames)"));
    EXPECT_EQ(state().updatedAt, local(11, 10));  // heartbeat made due by the expiry
}

TEST_F(EnforcementTest, StaleBlockOfAnUnconfiguredDaemonIsRemoved) {
    // The block names a domain from no stored configuration, so its removal cannot depend on
    // knowing the blocklist.
    root.write("etc/hosts", HostsFile::updating(userHosts, HostsFile::section({"old.example"})));
    daemon.tick();
    EXPECT_TRUE(logs.contains("block lifted (not configured)"));
    EXPECT_EQ(hosts(), userHosts);
    EXPECT_TRUE(parts.stats.today().isEmpty());  // no time credited before setup
    const DaemonState fresh = state();
    EXPECT_FALSE(fresh.configured);
    EXPECT_EQ(fresh.phase, "focus");
    EXPECT_FALSE(fresh.phaseEndsAt.has_value());
}

TEST_F(EnforcementTest, HeartbeatEveryFifteenTicksAndAtOnceOnPhaseChange) {
    configure(configuredWith({lunch()}));
    daemon.tick();  // first tick: due at once
    const Moment first = state().updatedAt;
    // Fourteen ticks reach 28 seconds without a rewrite; the fifteenth, at 30 seconds, brings it.
    for (int i = 1; i < 15; ++i) {
        fakes.clock->advance(2);
        daemon.tick();
    }
    EXPECT_EQ(state().updatedAt, first);
    fakes.clock->advance(2);
    daemon.tick();
    EXPECT_EQ(state().updatedAt, adding(first, 30));
    // The first tick has no predecessor and credits nothing, so fifteen steps of 2 seconds give
    // 30.
    EXPECT_EQ(parts.stats.today().focusSeconds, 30);
}

TEST_F(EnforcementTest, UnreadableHostsFileIsLoggedAndTheRestStillEnforced) {
    configure(configuredWith({}));
    std::filesystem::remove(root.paths().hostsFile());
    daemon.tick();
    EXPECT_TRUE(logs.contains("ERROR: cannot read " + root.paths().hostsFile().string()));
    fakes.clock->advance(2);
    daemon.tick();
    // Two seconds credited on the second tick show that time accounting goes on although the hosts
    // file is still missing.
    EXPECT_EQ(parts.stats.today().focusSeconds, 2);
    EXPECT_EQ(state().phase, "focus");
}

TEST_F(EnforcementTest, FlushProgramThatCannotStartIsLoggedAndTheOthersStillRun) {
    fakes.processRunner->unstartable = {"/usr/bin/killall"};
    parts.cacheFlusher.flush();
    EXPECT_TRUE(logs.contains("ERROR running /usr/bin/killall: No such file or directory"));
    // The program that failed to start is recorded too, hence two calls. The assertion stops the
    // test before calls[1] could be read out of range.
    ASSERT_EQ(fakes.processRunner->calls.size(), 2u);
    EXPECT_EQ(fakes.processRunner->calls[1].path, "/usr/bin/notifyutil");
}

}  // namespace
}  // namespace vantry
