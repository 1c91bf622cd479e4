// The user's locks with the real daemon and vantryctl: a short lock (sent as the companion app
// sends it, with its moment, so that the test waits seconds rather than minutes) refuses a pause
// with the password while an addition goes through, and once it is over the pause is taken; a
// delay of a minute holds a pause pending, the blocked names still answered 0.0.0.0 all that
// minute, until it lifts the block; cancel withdraws another request.

#include <gtest/gtest.h>

#include <chrono>

#include "core/daemon_state.hpp"
#include "core/json_coding.hpp"
#include "core/stored_config.hpp"
#include "e2e/sandbox.hpp"
#include "system/wall_clock.hpp"

namespace vantry::e2e {
namespace {

struct CommitmentLockTest : SandboxTest {
    CommandResult vantryctl(std::vector<std::string> arguments, const std::string& input = "") const {
        arguments.insert(arguments.begin(), "/opt/vantry/vantryctl");
        return sandbox->run(arguments, input, consoleUserId);
    }
    CommandResult withPassword(std::vector<std::string> arguments) const {
        arguments.push_back("--password-stdin");
        return vantryctl(std::move(arguments), std::string(Sandbox::password) + "\n");
    }
    std::string lookup(const std::string& name) const {
        std::string out = sandbox->runBesideDaemon({"kdig", "@127.0.0.1", "+short", "+timeout=2", name}).out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    bool statusHas(const std::string& text) const {
        return vantryctl({"status"}).out.find(text) != std::string::npos;
    }
};

TEST_F(CommitmentLockTest, ALockRefusesAndADelayWaits) {
    // Focus all day: no breaks.
    StoredConfig config = StoredConfig::empty();
    config.blocklist = {"video.example"};
    sandbox->configure(config);
    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("DNS forwarder listening on", 20)) << sandbox->daemonOutput();
    ASSERT_TRUE(sandbox->waitFor([&] { return lookup("video.example") == "0.0.0.0"; }, 20))
        << sandbox->daemonOutput();

    // Locked for twelve seconds.
    const Moment lockEnd = std::chrono::ceil<std::chrono::seconds>(wallClockNow()) + std::chrono::seconds(12);
    sandbox->sendCommand(
        "lock-1", json::encode({{"id", "lock-1"}, {"action", "lock"}, {"until", formatISO8601(lockEnd)}}));
    ASSERT_TRUE(sandbox->waitFor([&] { return statusHas("lock:       until "); }, 10))
        << vantryctl({"status"}).out << sandbox->daemonOutput();
    const CommandResult refused = withPassword({"pause", "10"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err.rfind("vantryctl: Locked until ", 0), 0u) << refused.err;
    EXPECT_NE(refused.err.find(" \u2014 only stricter changes are accepted"), std::string::npos)
        << refused.err;
    const CommandResult added = vantryctl({"add", "news.example"});
    EXPECT_EQ(added.exitStatus, 0) << added.err;
    EXPECT_TRUE(sandbox->waitFor([&] { return lookup("news.example") == "0.0.0.0"; }, 10));
    EXPECT_EQ(lookup("video.example"), "0.0.0.0");

    // Over: the pause is taken.
    ASSERT_TRUE(sandbox->waitFor([&] { return wallClockNow() > lockEnd + std::chrono::seconds(1); }, 20));
    const CommandResult paused = withPassword({"pause", "10"});
    EXPECT_EQ(paused.exitStatus, 0) << paused.err << sandbox->daemonOutput();
    EXPECT_EQ(paused.out, "Blocking paused for 10 minutes.\n");
    EXPECT_TRUE(sandbox->waitFor([&] { return lookup("video.example") != "0.0.0.0"; }, 10));
    ASSERT_EQ(vantryctl({"resume"}).exitStatus, 0);
    ASSERT_TRUE(sandbox->waitFor([&] { return lookup("video.example") == "0.0.0.0"; }, 10));

    // A delay of a minute: set without the password, since it only tightens.
    const CommandResult delayed = vantryctl({"delay", "1"});
    ASSERT_EQ(delayed.exitStatus, 0) << delayed.err;
    EXPECT_EQ(delayed.out, "Loosening changes wait 1 minute.\n");
    const CommandResult pending = withPassword({"pause", "5"});
    const auto requested = wallClockNow();
    ASSERT_EQ(pending.exitStatus, 0) << pending.err << sandbox->daemonOutput();
    EXPECT_EQ(pending.out.rfind("Pause requested \u2014 takes effect at ", 0), 0u) << pending.out;
    EXPECT_NE(pending.out.find("; vantryctl cancel to withdraw\n"), std::string::npos) << pending.out;
    ASSERT_TRUE(
        sandbox->waitFor([&] { return statusHas("pending:    a pause of 5 minutes, takes effect at "); }, 10))
        << vantryctl({"status"}).out;
    EXPECT_TRUE(statusHas("delay:      loosening changes wait 1 min\n"));
    const json::Json status = json::parse(vantryctl({"status", "--json"}).out);
    EXPECT_EQ(status.value("delayMinutes", 0), 1) << status.dump();
    ASSERT_EQ(status.value("pending", json::Json::array()).size(), 1u) << status.dump();
    EXPECT_EQ(status["pending"][0]["action"], "pause");
    // Blocked the whole minute, then lifted.
    while (wallClockNow() < requested + std::chrono::seconds(55)) {
        ASSERT_EQ(lookup("video.example"), "0.0.0.0");
        ASSERT_EQ(DaemonState::load(sandbox->paths().stateFile()).pausedUntil, std::nullopt);
        ::sleep(5);
    }
    ASSERT_TRUE(sandbox->waitFor([&] { return lookup("video.example") != "0.0.0.0"; }, 20))
        << sandbox->daemonOutput();
    const double waited = std::chrono::duration<double>(wallClockNow() - requested).count();
    std::printf("the pending pause took effect %.1f s after its request\n", waited);
    EXPECT_GE(waited, 59);
    EXPECT_NE(sandbox->daemonOutput().find("pending request carried out: a pause of 5 minutes"),
              std::string::npos);

    // Another request, withdrawn without the password.
    ASSERT_EQ(vantryctl({"resume"}).exitStatus, 0);
    ASSERT_EQ(withPassword({"pause", "5"}).exitStatus, 0);
    const CommandResult cancelled = vantryctl({"cancel"});
    EXPECT_EQ(cancelled.exitStatus, 0) << cancelled.err;
    EXPECT_EQ(cancelled.out, "Withdrawn: a pause of 5 minutes.\n");
    EXPECT_FALSE(std::filesystem::exists(sandbox->paths().pendingRequestsFile()));
    EXPECT_TRUE(sandbox->waitFor([&] { return !statusHas("pending:"); }, 10));

    // The command line's own lock.
    const CommandResult locked = vantryctl({"lock", "--for", "2m"});
    EXPECT_EQ(locked.exitStatus, 0) << locked.err;
    EXPECT_EQ(locked.out.rfind("Locked until ", 0), 0u) << locked.out;
    EXPECT_EQ(withPassword({"delay", "0"}).err.rfind("vantryctl: Locked until ", 0), 0u);
}

}  // namespace
}  // namespace vantry::e2e
