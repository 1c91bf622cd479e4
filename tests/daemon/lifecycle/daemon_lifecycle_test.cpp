#include "daemon/lifecycle/daemon.hpp"

#include <gtest/gtest.h>

#include "support/fake_platform.hpp"
#include "support/log_recorder.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

struct DaemonFixture : ::testing::Test {
    TempRoot root;
    FakePlatform fakes;
    LogRecorder logs;
    Daemon daemon{root.paths(), fakes.platform(), DaemonSettings{"127.0.0.1", 0}};
};

TEST_F(DaemonFixture, ResumeIsAGapOfMoreThanTenSeconds) {
    struct Case {
        double gap;
        bool resumed;
        const char* line;
    };
    const std::vector<Case> cases = {
        {2.0, false, nullptr},
        {10.0, false, nullptr},
        {10.5, true, "resumed after 10 s without ticking (sleep or stall); heartbeat refreshed"},
        {3605.9, true, "resumed after 3605 s without ticking (sleep or stall); heartbeat refreshed"},
        {-30.0, false, nullptr},  // the clock jumped backwards
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        logs.clear();
        daemon.ticksSinceHeartbeat = 0;
        daemon.lastTickAt = fakes.clock->now();
        fakes.clock->advance(c.gap);
        daemon.noticeResume();
        EXPECT_EQ(daemon.ticksSinceHeartbeat, c.resumed ? Daemon::heartbeatEveryTicks : 0);
        if (c.line) {
            EXPECT_EQ(logs.lines(), std::vector<std::string>{c.line});
        } else {
            EXPECT_TRUE(logs.lines().empty());
        }
    }
}

TEST_F(DaemonFixture, FirstTickIsNeverAResume) {
    ASSERT_FALSE(daemon.lastTickAt.has_value());
    daemon.ticksSinceHeartbeat = 0;
    daemon.noticeResume();
    EXPECT_EQ(daemon.ticksSinceHeartbeat, 0);
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(DaemonFixture, LoopStampsTheTickAndSleepsTwoSeconds) {
    const Moment before = fakes.clock->now();
    daemon.loopOnce();
    ASSERT_TRUE(daemon.lastTickAt.has_value());
    EXPECT_EQ(*daemon.lastTickAt, before);
    EXPECT_EQ(fakes.clock->sleeps, std::vector<double>{2.0});
}

}  // namespace
}  // namespace vantry
