// The browsers' encrypted DNS is locked off while the configuration blocks any site, through
// breaks as in focus; a policy taken away is put back on the cadence; the setting, a
// configuration without sites and the uninstall take the policies out.

#include "daemon/enforcement/browser_lock.hpp"

#include <gtest/gtest.h>

#include "core/password_hasher.hpp"
#include "support/daemon_harness.hpp"
#include "support/log_recorder.hpp"

namespace vantry {
namespace {

using namespace vantry::testing;

const Calendar newYork = Calendar::named("America/New_York");

const char* const locked = "encrypted DNS locked off by browser policy (Chromium, Firefox)";
const char* const putBack =
    "browser policy against encrypted DNS put back (Chromium, Firefox) \u2014 it was removed or changed";
const char* const removed = "browser policies against encrypted DNS removed (Chromium, Firefox)";

struct BrowserLockTest : ::testing::Test, DaemonHarness {
    LogRecorder logs;
    FakeBrowserPolicies& policies = *fakes.browserPolicies;

    void SetUp() override {
        root.write("etc/hosts", "127.0.0.1\tlocalhost\n");
        fakes.clock->set(newYork.moment(2025, 3, 4, 12, 10, 0));  // on the lunch break
        daemon.prepare();
    }
    StoredConfig blocking(std::vector<std::string> sites) const {
        StoredConfig config = StoredConfig::empty();
        config.password = PasswordHasher::makeRecord("correct horse", 1000);
        config.blocklist = std::move(sites);
        BreakWindow lunch;
        lunch.start = "12:00";
        lunch.end = "13:00";
        config.breaks = {lunch};
        return config;
    }
    void ticks(int count) {
        for (int i = 0; i < count; ++i) {
            fakes.clock->advance(Daemon::tickInterval);
            daemon.tick();
        }
    }
};

TEST_F(BrowserLockTest, StandsWhileSitesCanBeBlockedAndIsPutBackWithinAMinute) {
    // Unconfigured: whatever an earlier run left is taken out, once.
    policies.locked = true;
    ticks(3);
    EXPECT_FALSE(policies.locked);
    EXPECT_EQ(policies.unlocks, 1u);
    EXPECT_EQ(policies.locks, 0u);

    // Configured, on a break with nothing blocked right now: the lock stands all the same.
    configure(blocking({"example.com"}));
    logs.clear();
    ticks(1);
    EXPECT_TRUE(policies.locked);
    EXPECT_EQ(logs.count(locked), 1u);

    // Someone takes the policies away: they are back within the cadence, not before.
    policies.locked = false;
    ticks(BrowserLock::checkEveryTicks - 1);
    EXPECT_FALSE(policies.locked);
    ticks(1);
    EXPECT_TRUE(policies.locked);
    EXPECT_EQ(logs.count(putBack), 1u);
    EXPECT_LE(BrowserLock::checkEveryTicks * Daemon::tickInterval, 60.0);

    // Turned off in the settings: taken out once, and left out.
    StoredConfig off = blocking({"example.com"});
    off.lockBrowserDNS = false;
    configure(off);
    ticks(1);
    EXPECT_FALSE(policies.locked);
    EXPECT_EQ(logs.count(removed), 1u);
    const size_t unlocks = policies.unlocks;
    ticks(2 * BrowserLock::checkEveryTicks);
    EXPECT_EQ(policies.unlocks, unlocks);

    // On again, then a configuration that blocks applications only: nothing for the browsers to do.
    configure(blocking({"example.com"}));
    ticks(1);
    EXPECT_TRUE(policies.locked);
    StoredConfig appsOnly = blocking({});
    appsOnly.appBlocklist = {BlockedApp{.name = "Game"}};
    configure(appsOnly);
    ticks(1);
    EXPECT_FALSE(policies.locked);
}

TEST_F(BrowserLockTest, AProblemIsLoggedOnceAndRetried) {
    configure(blocking({"example.com"}));
    policies.problems = {
        Status::failure("cannot write /etc/firefox/policies/policies.json: Read-only file system")};
    ticks(1 + 2 * BrowserLock::checkEveryTicks);
    EXPECT_EQ(logs.count("ERROR: cannot write /etc/firefox/policies/policies.json: Read-only file system"),
              1u);
    EXPECT_EQ(policies.locks, 3u);
    policies.problems.clear();
    ticks(BrowserLock::checkEveryTicks);
    EXPECT_TRUE(policies.locked);
    EXPECT_EQ(logs.count(locked), 1u);
}

TEST_F(BrowserLockTest, TheUninstallTakesThePoliciesOutForGood) {
    configure(blocking({"example.com"}));
    ticks(1);
    ASSERT_TRUE(policies.locked);
    parts.uninstaller.perform(false);
    EXPECT_FALSE(policies.locked);
    EXPECT_EQ(logs.count(removed), 1u);
    // Dormant until the service is stopped: nothing is put back.
    ticks(2 * BrowserLock::checkEveryTicks);
    EXPECT_FALSE(policies.locked);
}

}  // namespace
}  // namespace vantry
