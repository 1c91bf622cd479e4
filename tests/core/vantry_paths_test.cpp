/*
 * Checks that file locations are fixed paths placed under a root. Without an argument they are the
 * real system paths, and with one the same paths hang below it, so tests can work in a directory
 * of their own.
 */
#include "core/vantry_paths.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

TEST(VantryPathsTest, FixedLocationsUnderTheRoot) {
    const VantryPaths system;
    EXPECT_EQ(system.configFile(), "/Library/Application Support/Vantry/config.json");
    EXPECT_EQ(system.backupFile().filename(), ".config.bak");
    EXPECT_EQ(system.hostsFile(), "/etc/hosts");
    EXPECT_EQ(system.logDir(), "/Library/Logs/Vantry");
    EXPECT_EQ(system.resolverDir(), "/etc/resolver");
    EXPECT_EQ(system.inboxDir(), "/Library/Application Support/Vantry/inbox");
    EXPECT_EQ(system.legacyLaunchDaemonPlist(), "/Library/LaunchDaemons/tavo.brimwell.vantry.daemon.plist");

    // The absolute path is appended to the root: /etc/hosts becomes /tmp/root/etc/hosts.
    const VantryPaths test("/tmp/root");
    EXPECT_EQ(test.statsDir(), "/tmp/root/Library/Application Support/Vantry/stats");
    EXPECT_EQ(test.hostsFile(), "/tmp/root/etc/hosts");
    EXPECT_EQ(test.consoleDevice(), "/tmp/root/dev/console");
    EXPECT_EQ(test.resolvConf(), "/tmp/root/etc/resolv.conf");
}

}  // namespace
}  // namespace vantry
