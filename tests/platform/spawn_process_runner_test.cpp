#include "daemon/platform/linux/spawn_process_runner.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "support/temp_root.hpp"

namespace vantry {
namespace {

// The daemon blocks SIGTERM and SIGINT in every thread to receive them with
// sigwait, and a process may ignore signals (SIGHUP here). A program it starts
// must still stop on the service manager's signal: it starts with no signal
// blocked and every signal at its default action.
TEST(SpawnProcessRunnerTest, ChildrenStartWithNoBlockedOrIgnoredSignals) {
    testing::TempRoot root;
    const auto report = root.path() / "signals";
    sigset_t daemonMask;
    sigemptyset(&daemonMask);
    sigaddset(&daemonMask, SIGTERM);
    sigaddset(&daemonMask, SIGINT);
    sigset_t previous;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &daemonMask, &previous), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousHup {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &previousHup), 0);

    // cp leaves its signals as it found them and copies its own status.
    SpawnProcessRunner runner;
    const int status = runner.run({"/bin/cp", {"/proc/self/status", report.string()}});

    ::sigaction(SIGHUP, &previousHup, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_EQ(status, 0);
    // Each line holds a mask in hexadecimal, bit n - 1 for signal n.
    std::optional<uint64_t> blocked;
    std::optional<uint64_t> ignored;
    std::istringstream lines(testing::TempRoot::read(report));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("SigBlk:")) blocked = std::stoull(line.substr(7), nullptr, 16);
        if (line.starts_with("SigIgn:")) ignored = std::stoull(line.substr(7), nullptr, 16);
    }
    ASSERT_TRUE(blocked && ignored);
    EXPECT_EQ(*blocked, 0u);
    // The C library's own two real-time signals are its business; of the
    // standard signals, none is ignored.
    EXPECT_EQ(*ignored & ((uint64_t(1) << 31) - 1), 0u);
}

}  // namespace
}  // namespace vantry
