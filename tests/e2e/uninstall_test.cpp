// Uninstalling the real daemon through its inbox, and the status report of the
// real binary, inside the namespace sandbox.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "core/resolver_files.hpp"
#include "core/stored_config.hpp"
#include "e2e/sandbox.hpp"

namespace vantry::e2e {
namespace {

namespace fs = std::filesystem;

using UninstallTest = SandboxTest;

// Throws when the directory does not exist, so comparing the result with an empty list proves two
// things: the directory is still there, and nothing is in it. The order of the names is whatever
// the file system gives; sort them before comparing with more than one name.
std::vector<std::string> entriesOf(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    return names;
}

// Each search starts just past the previous match, so parts cannot overlap and a part listed twice
// must occur twice. Other text may stand between them. With the parts "a" and "b", the text "b a"
// fails: "a" is found at 2, and nothing follows it from 3 on.
bool holdsInOrder(const std::string& text, const std::vector<std::string>& parts) {
    size_t position = 0;
    for (const std::string& part : parts) {
        position = text.find(part, position);
        if (position == std::string::npos) return false;
        position += part.size();
    }
    return true;
}

TEST_F(UninstallTest, PurgeThroughTheInboxLiftsEverythingAndEmptiesTheSupportDirectory) {
    const VantryPaths& paths = sandbox->paths();
    StoredConfig config = StoredConfig::empty();
    config.blocklist = {"example.com"};
    sandbox->configure(config);
    // A resolver file an older version wrote: nothing reads it here, so it goes, with the
    // directory, and none is written in its place.
    sandbox->write("/etc/resolver/example.com", std::string(ResolverFiles::content));

    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("block applied (", 20)) << sandbox->daemonOutput();
    ASSERT_TRUE(sandbox->waitFor([&] { return !fs::exists(paths.resolverDir()); }, 20))
        << sandbox->daemonOutput();

    sandbox->sendCommand(
        "remove-1",
        R"({"id": "remove-1", "action": "uninstall", "password": "correct horse", "purge": true})");

    ASSERT_TRUE(sandbox->waitForOutput("uninstalling: waiting for the app to unregister the service", 30))
        << sandbox->daemonOutput();
    EXPECT_TRUE(
        holdsInOrder(sandbox->daemonOutput(),
                     {"] uninstalling: lifting the block\n", "] uninstalling: removing legacy files\n",
                      "] uninstalling: configuration purged\n",
                      "] uninstalling: waiting for the app to unregister the service\n"}))
        << sandbox->daemonOutput();
    EXPECT_EQ(sandbox->read("/etc/hosts"), "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost\n");
    EXPECT_FALSE(fs::exists(paths.resolverDir()));
    EXPECT_EQ(entriesOf(paths.supportDir()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(paths.logDir()));

    // The app unregisters the service: the daemon stops and leaves nothing behind.
    sandbox->signalDaemon(SIGTERM);
    const std::optional<int> status = sandbox->waitForDaemonExit(20);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(entriesOf(paths.supportDir()), std::vector<std::string>{});
}

// An uninstall answered as accepted, then cut short by a kill -9 (as a crash or a
// power cut would), is finished by the next start: nothing of the block stays.
TEST_F(UninstallTest, AnUninstallKilledAfterItsAnswerIsFinishedByTheNextStart) {
    const VantryPaths& paths = sandbox->paths();
    StoredConfig config = StoredConfig::empty();
    config.blocklist = {"example.com"};
    sandbox->configure(config);
    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("block applied (", 20)) << sandbox->daemonOutput();

    sandbox->sendCommand(
        "remove-1",
        R"({"id": "remove-1", "action": "uninstall", "password": "correct horse", "purge": true})");
    ASSERT_TRUE(sandbox->waitFor([&] { return fs::exists(paths.outboxDir() / "resp-remove-1.json"); }, 20))
        << sandbox->daemonOutput();
    // Killed in the pause between the answer and the removals: all of it was still there.
    sandbox->signalDaemon(SIGKILL);
    ASSERT_TRUE(sandbox->waitForDaemonExit(20).has_value());
    ASSERT_NE(sandbox->read("/etc/hosts").find("0.0.0.0 example.com"), std::string::npos);
    ASSERT_TRUE(fs::exists(paths.configFile()));

    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("uninstalling: waiting for the app to unregister the service", 30))
        << sandbox->daemonOutput();
    EXPECT_TRUE(
        holdsInOrder(sandbox->daemonOutput(),
                     {"] vantryd 1.5.1 starting\n", "] uninstall interrupted by a stop \u2014 completing\n",
                      "] uninstalling: lifting the block\n", "] uninstalling: configuration purged\n"}))
        << sandbox->daemonOutput();
    EXPECT_EQ(sandbox->read("/etc/hosts"), "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost\n");
    EXPECT_FALSE(fs::exists(paths.resolverDir()));
    EXPECT_EQ(entriesOf(paths.supportDir()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(paths.logDir()));
}

TEST_F(UninstallTest, StatusOnAFreshMachine) {
    const std::string report =
        "Configured:    no\n"
        "Blocked sites: none\n"
        "Blocked apps:  none\n"
        "Break windows: none (blocked around the clock)\n"
        "Current phase: focus time (no break scheduled)\n"
        "Enforcing now: no hostnames\n"
        "VPN DNS:       no catch-all VPN resolver active (hosts file applies directly)\n"
        "DNS routing:   systemd-resolved is not installed \u2014 only the listed hostnames are blocked "
        "(hosts "
        "file); installing systemd-resolved blocks every sub-domain\n"
        "Connections:   CUT\n"
        "DNS capture:   CAPTURE\n"
        "Browser DNS:   BROWSERS\n"
        "Daemon:        no heartbeat found (not installed or not running)\n";
    for (const std::optional<uid_t> user : {std::optional<uid_t>(), std::optional<uid_t>(consoleUserId)}) {
        SCOPED_TRACE(user.value_or(0));
        const CommandResult result = sandbox->vantryd({"status"}, "", user);
        EXPECT_EQ(result.exitStatus, 0);
        std::string expected = report;
        expected.replace(expected.find("CUT"), 3,
                         user ? "unknown (only root may read the packet filter)" : "none cut");
        expected.replace(expected.find("CAPTURE"), 7,
                         user ? "unknown (only root may read the packet filter)" : "off");
        // Which browsers are found depends on the programs of this machine's /usr; none is locked.
        const size_t browsers = result.out.find("Browser DNS:   ");
        ASSERT_NE(browsers, std::string::npos) << result.out;
        const std::string line =
            result.out.substr(browsers + 15, result.out.find('\n', browsers) - browsers - 15);
        EXPECT_TRUE(line == "no browser found" || line.starts_with("not locked in ")) << line;
        expected.replace(expected.find("BROWSERS"), 8, line);
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err, "");
    }
}

}  // namespace
}  // namespace vantry::e2e
