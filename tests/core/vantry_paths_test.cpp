#include "core/vantry_paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantry {
namespace {

using Path = VantryPaths::Path;

TEST(VantryPathsTest, EachLayoutPlacesTheFilesOfTheDaemon) {
    struct Case {
        std::string name;
        const PathsLayout& layout;
        std::vector<std::pair<Path, Path>> expected;  // built, wanted
    };
    const VantryPaths fhs("/", PathsLayout::fhs);
    const VantryPaths library("/", PathsLayout::library);
    const VantryPaths fhsTest("/tmp/root", PathsLayout::fhs);
    const VantryPaths libraryTest("/tmp/root", PathsLayout::library);
    const std::vector<Case> cases{
        {"fhs",
         PathsLayout::fhs,
         {{fhs.supportDir(), "/var/lib/vantry"},
          {fhs.configFile(), "/var/lib/vantry/config.json"},
          {fhs.secretFile(), "/var/lib/vantry/secret.json"},
          {fhs.inboxDir(), "/var/lib/vantry/inbox"},
          {fhs.outboxDir(), "/var/lib/vantry/outbox"},
          {fhs.statsDir(), "/var/lib/vantry/stats"},
          {fhs.setupTokenFile(), "/var/lib/vantry/setup-token"},
          {fhs.runtimeDir(), "/run/vantry"},
          {fhs.stateFile(), "/run/vantry/state.json"},
          {fhs.trustedTimeFile(), "/run/vantry/trusted-time.json"},
          {fhs.logDir(), "/var/log/vantry"},
          {fhs.configDir(), "/etc/vantry"},
          {fhs.encryptedDNSEndpointsFile(), "/etc/vantry/encrypted-dns-endpoints"},
          {fhs.hostsFile(), "/etc/hosts"},
          {fhsTest.statsDir(), "/tmp/root/var/lib/vantry/stats"},
          {fhsTest.stateFile(), "/tmp/root/run/vantry/state.json"},
          {fhsTest.logDir(), "/tmp/root/var/log/vantry"},
          {fhsTest.hostsFile(), "/tmp/root/etc/hosts"},
          {fhsTest.consoleDevice(), "/tmp/root/dev/console"}}},
        {"library",
         PathsLayout::library,
         {{library.configFile(), "/Library/Application Support/Vantry/config.json"},
          {library.inboxDir(), "/Library/Application Support/Vantry/inbox"},
          {library.stateFile(), "/Library/Application Support/Vantry/state.json"},
          {library.trustedTimeFile(), "/Library/Application Support/Vantry/trusted-time.json"},
          {library.runtimeDir(), library.supportDir()},
          {library.logDir(), "/Library/Logs/Vantry"},
          {library.hostsFile(), "/etc/hosts"},
          {library.resolverDir(), "/etc/resolver"},
          {library.legacyLaunchDaemonPlist(), "/Library/LaunchDaemons/tavo.brimwell.vantry.daemon.plist"},
          {libraryTest.statsDir(), "/tmp/root/Library/Application Support/Vantry/stats"},
          {libraryTest.hostsFile(), "/tmp/root/etc/hosts"},
          {libraryTest.resolvConf(), "/tmp/root/etc/resolv.conf"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [built, wanted] : c.expected) EXPECT_EQ(built, wanted);
        EXPECT_EQ(VantryPaths("/", c.layout).backupFile().filename(), ".config.bak");
    }
}

TEST(VantryPathsTest, TheBuildChoosesTheLayoutOfItsSystem) {
#if defined(__linux__)
    const PathsLayout& expected = PathsLayout::fhs;
#else
    const PathsLayout& expected = PathsLayout::library;
#endif
    EXPECT_EQ(&PathsLayout::platform(), &expected);
    EXPECT_EQ(VantryPaths::system().supportDir(), VantryPaths("/", expected).supportDir());
}

}  // namespace
}  // namespace vantry
