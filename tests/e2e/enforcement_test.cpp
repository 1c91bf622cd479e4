// The real daemon creating its directories and keeping the hosts block and
// state.json in line with a configuration placed on disk before it starts.

#include <gtest/gtest.h>
#include <signal.h>

#include "core/daemon_state.hpp"
#include "core/password_hasher.hpp"
#include "core/secret_store.hpp"
#include "core/stored_config.hpp"
#include "e2e/sandbox.hpp"
#include "support/temp_root.hpp"

namespace vantry::e2e {
namespace {

using EnforcementTest = SandboxTest;

// Starts with no configuration on disk, so the directories and the state file checked below have
// to come from the daemon itself.
TEST_F(EnforcementTest, FreshStartCreatesTheDirectoriesWithTheirModes) {
    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("no configuration found \u2014 waiting for setup", 20))
        << sandbox->daemonOutput();
    const VantryPaths& paths = sandbox->paths();
    // The log line does not prove that state.json is written yet, so its existence is awaited
    // before it is loaded.
    ASSERT_TRUE(sandbox->waitFor([&] { return std::filesystem::exists(paths.stateFile()); }, 20));
    // 01733 lets other users drop files into the inbox but not list it, and the sticky bit keeps
    // them from deleting each other's; 0700 closes the statistics to everyone but the owner.
    const std::vector<std::pair<std::filesystem::path, unsigned>> expected = {{paths.supportDir(), 0755},
                                                                              {paths.inboxDir(), 01733},
                                                                              {paths.outboxDir(), 0755},
                                                                              {paths.logDir(), 0755},
                                                                              {paths.statsDir(), 0700}};
    for (const auto& [path, mode] : expected) {
        SCOPED_TRACE(path);
        // The match is exact, so a umask must not show through: under 022, a plain mkdir asking
        // for 01733 would leave 01711.
        EXPECT_EQ(testing::modeOf(path), mode);
    }
    const DaemonState state = DaemonState::load(paths.stateFile());
    EXPECT_FALSE(state.configured);
    EXPECT_EQ(state.phase, "focus");
    EXPECT_FALSE(state.phaseEndsAt.has_value());
    EXPECT_EQ(state.daemonVersion, "1.5.1");
}

TEST_F(EnforcementTest, ConfiguredDaemonWritesTheHostsBlockAndKeepsUserLines) {
    const VantryPaths& paths = sandbox->paths();
    sandbox->write("/etc/hosts", "127.0.0.1\tlocalhost\n10.1.2.3\tprinter.lan\n");
    StoredConfig config = StoredConfig::empty();
    config.blocklist = {"example.com"};
    const PasswordRecord record = PasswordHasher::makeRecord("correct horse", 1000);
    // The daemon has not run yet, so the directory for the files placed below has to be made here.
    std::filesystem::create_directories(paths.supportDir());
    SecretStore::write(record, paths.secretFile());
    // The password record goes to the secret file alone; the configuration, readable by all at
    // 0644, only carries the flag that a password is set.
    StoredConfig publicConfig = config;
    publicConfig.passwordConfigured = true;
    publicConfig.write(paths.configFile(), {.mode = 0644});

    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("block applied (", 20)) << sandbox->daemonOutput();
    const std::string hosts = sandbox->read("/etc/hosts");
    // rfind from position 0 matches only at the very start: the user's lines must still come
    // first, unchanged and in order.
    EXPECT_EQ(hosts.rfind("127.0.0.1\tlocalhost\n10.1.2.3\tprinter.lan\n", 0), 0u) << hosts;
    // Only example.com was listed, so the www name is one the daemon adds; the "::" line covers
    // IPv6 lookups.
    for (const char* line : {"0.0.0.0 example.com", ":: example.com", "0.0.0.0 www.example.com"}) {
        EXPECT_NE(hosts.find(line), std::string::npos) << line << "\n" << hosts;
    }
    ASSERT_TRUE(sandbox->waitFor([&] { return std::filesystem::exists(paths.stateFile()); }, 20));
    const DaemonState state = DaemonState::load(paths.stateFile());
    EXPECT_TRUE(state.configured);
    EXPECT_EQ(state.phase, "focus");

    // The block deleted by hand is back on the next tick.
    sandbox->write("/etc/hosts", "127.0.0.1\tlocalhost\n");
    // The rewrite above dropped every blocking line, so finding one again means the running daemon
    // restored it.
    EXPECT_TRUE(sandbox->waitFor(
        [&] { return sandbox->read("/etc/hosts").find("0.0.0.0 example.com") != std::string::npos; }, 10));
}

}  // namespace
}  // namespace vantry::e2e
