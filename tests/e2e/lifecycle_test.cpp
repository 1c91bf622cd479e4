// The command line and the daemon's lifecycle, through the real binary.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/sandbox.hpp"

namespace vantry::e2e {
namespace {

using LifecycleTest = SandboxTest;

const std::string usage =
    "vantryd 1.5.1 \u2014 Vantry enforcement daemon\n"
    "\n"
    "Usage:\n"
    "  vantryd run          Run the enforcement loop (root only; normally launched by launchd)\n"
    "  vantryd status       Print configuration summary, current phase, and what is enforced right now\n"
    "  vantryd verify       Read a password from stdin and verify it (exit 0 = correct)\n"
    "  vantryd clean-hosts  Remove the managed block from /etc/hosts and /etc/resolver (root only)\n"
    "  vantryd restore-dns  Hand intercepted VPN resolvers back to the VPN (root only)\n"
    "  vantryd version      Print the version\n";

TEST_F(LifecycleTest, CommandLineOutputsAndStatuses) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<uid_t> user;
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt, 64, usage, ""},
        {{"help"}, std::nullopt, 64, usage, ""},
        {{"--version"}, std::nullopt, 64, usage, ""},
        {{"RUN"}, std::nullopt, 64, usage, ""},
        {{"version", "extra"}, std::nullopt, 0, "1.5.1\n", ""},
        {{"version"}, consoleUserId, 0, "1.5.1\n", ""},
        {{"run"}, consoleUserId, 1, "", "vantryd run must be executed as root\n"},
        {{"clean-hosts"}, consoleUserId, 1, "", "vantryd clean-hosts must be executed as root\n"},
        {{"restore-dns"}, consoleUserId, 1, "", "vantryd restore-dns must be executed as root\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const CommandResult result = sandbox->vantryd(c.arguments, "", c.user);
        EXPECT_EQ(result.exitStatus, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

// Stop requests from the moment the program runs, before it could install anything:
// none ends it by the signal, and the first one it can take stops it cleanly.
TEST_F(LifecycleTest, SignalsAtTheVeryStartStopItCleanly) {
    Sandbox fresh;
    fresh.startDaemon();
    // The sandbox's shell becomes the daemon by exec; from then on the process is vantryd.
    const auto exe = std::filesystem::path("/proc") / std::to_string(fresh.daemonPid()) / "exe";
    ASSERT_TRUE(fresh.waitFor(
        [&] {
            std::error_code error;
            return std::filesystem::read_symlink(exe, error).filename() == "vantryd";
        },
        20));
    for (int i = 0; i < 20; ++i) {
        fresh.signalDaemon(SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    const std::optional<int> status = fresh.waitForDaemonExit(20);
    ASSERT_TRUE(status.has_value()) << fresh.daemonOutput();
    EXPECT_EQ(*status, 0);
    EXPECT_NE(fresh.daemonOutput().find("] stopping\n"), std::string::npos) << fresh.daemonOutput();
}

// A stop asked for at the first instruction of main, placed there by a hook: main's
// first call to the system (asking who runs it) sends the SIGTERM. It is held and
// the handler takes it up once in place: a clean stop after the start. Not held, it
// would end the process; here, where the daemon is the first process of its PID
// namespace, the kernel drops it instead and the daemon never stops.
TEST_F(LifecycleTest, AStopAtTheFirstInstructionIsHeldUntilTheHandlerTakesIt) {
    sandbox->startDaemon(VANTRY_STOP_AT_START_PATH);
    const std::optional<int> status = sandbox->waitForDaemonExit(20);
    ASSERT_TRUE(status.has_value()) << sandbox->daemonOutput();
    EXPECT_EQ(*status, 0) << sandbox->daemonOutput();
    const std::string output = sandbox->daemonOutput();
    EXPECT_NE(output.find("] vantryd 1.5.1 starting\n"), std::string::npos) << output;
    EXPECT_NE(output.find("] stopping\n"), std::string::npos) << output;
}

// The second run's output is announced as the journal's, as the service's is: each line then
// begins with its priority, taken from its text.
TEST_F(LifecycleTest, RunLogsStartAndStopsCleanlyOnEachSignal) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const bool journal = signal == SIGINT;
        Sandbox fresh;
        fresh.startDaemon(std::nullopt, journal);
        ASSERT_TRUE(fresh.waitForOutput("] vantryd 1.5.1 starting\n", 20)) << fresh.daemonOutput();
        // It runs with the service unit's capabilities: port 53's, never the administrator's.
        std::ifstream processStatus("/proc/" + std::to_string(fresh.daemonPid()) + "/status");
        std::string bounding;
        for (std::string field; processStatus >> field;) {
            if (field == "CapBnd:") processStatus >> bounding;
        }
        const unsigned long long capabilities = std::stoull(bounding, nullptr, 16);
        EXPECT_NE(capabilities & (1ull << 10), 0u) << bounding;  // CAP_NET_BIND_SERVICE
        EXPECT_EQ(capabilities & (1ull << 21), 0u) << bounding;  // CAP_SYS_ADMIN
        fresh.signalDaemon(signal);
        const std::optional<int> status = fresh.waitForDaemonExit(20);
        ASSERT_TRUE(status.has_value()) << fresh.daemonOutput();
        EXPECT_EQ(*status, 0);
        const std::string output = fresh.daemonOutput();
        EXPECT_NE(output.find("] stopping\n"), std::string::npos) << output;
        // Every line carries a UTC timestamp with whole seconds.
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) {
            if (journal) {
                const std::string text = line.substr(std::min<size_t>(line.size(), 26));
                const std::string priority = text.starts_with("ERROR")     ? "<3>"
                                             : text.starts_with("WARNING") ? "<4>"
                                                                           : "<6>";
                ASSERT_EQ(line.substr(0, 3), priority) << line;
                line.erase(0, 3);
            }
            ASSERT_GE(line.size(), 23u) << line;
            EXPECT_EQ(line[0], '[');
            EXPECT_EQ(line.substr(20, 3), "Z] ") << line;
        }
    }
}

}  // namespace
}  // namespace vantry::e2e
