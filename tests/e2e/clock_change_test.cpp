// The real daemon while its wall clock is set: libfaketime moves the daemon's wall clock to
// whatever offset its timestamp file names, read afresh on every call, and leaves the boot clock
// alone, as a person setting the clock does. A sleep would move both.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/calendar.hpp"
#include "core/password_hasher.hpp"
#include "core/pause_state.hpp"
#include "core/secret_store.hpp"
#include "core/stored_config.hpp"
#include "e2e/sandbox.hpp"
#include "system/wall_clock.hpp"

namespace vantry::e2e {
namespace {

namespace fs = std::filesystem;

// The thread-safe build of the library: the daemon reads the time on several threads.
constexpr const char* fakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

// Sets environment variables for the programs started while it exists.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> variables)
        : _variables(std::move(variables)) {
        for (const auto& [name, value] : _variables) ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : _variables) ::unsetenv(name.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::vector<std::pair<std::string, std::string>> _variables;
};

class ClockChangeTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        if (!fs::exists(fakeTimeLibrary))
            GTEST_SKIP() << "libfaketime is not installed (Debian package faketime)";
        setWallClock(0);
    }

    // Puts the daemon's wall clock `seconds` away from the real time. Replaced whole, so the
    // library never reads half a file.
    void setWallClock(long seconds) const {
        writeFileAtomically(sandbox->root() / "tmp/faketime.rc",
                            (seconds < 0 ? "" : "+") + std::to_string(seconds), {.mode = 0644});
    }

    // Runs vantryd on the faked wall clock; its boot and monotonic clocks stay real. The library is
    // preloaded from the sandbox's own /etc while the daemon starts, so the programs that build the
    // sandbox run on the real clock and nothing lands in this machine's /dev/shm.
    void startDaemon() const {
        const ScopedEnvironment faked({{"FAKETIME_ONLY_CMDS", "vantryd"},
                                       {"FAKETIME_TIMESTAMP_FILE", "/tmp/faketime.rc"},
                                       {"FAKETIME_NO_CACHE", "1"},
                                       {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                                       {"NO_FAKE_STAT", "1"}});
        const fs::path sharedMemory = sandbox->root() / "dev/shm";
        fs::create_directories(sharedMemory);
        fs::permissions(sharedMemory, fs::perms::all | fs::perms::sticky_bit);
        sandbox->write("/etc/ld.so.preload", std::string(fakeTimeLibrary) + "\n");
        sandbox->startDaemon();
        const bool started = sandbox->waitForOutput(" starting\n", 20);
        fs::remove(sandbox->root() / "etc/ld.so.preload");
        ASSERT_TRUE(started) << sandbox->daemonOutput();
    }

    // Blocks example.com, with a half-hour break starting `breakIn` from now in this machine's zone
    // (the zone the daemon uses too).
    void configure(std::chrono::minutes breakIn) const {
        const Calendar calendar = Calendar::current();
        const Moment start = std::chrono::floor<std::chrono::minutes>(wallClockNow() + breakIn);
        const auto clockTime = [&](Moment at) {
            const Calendar::Components parts = calendar.components(at);
            char text[6];
            std::snprintf(text, sizeof text, "%02d:%02d", parts.hour, parts.minute);
            return std::string(text);
        };
        StoredConfig config = StoredConfig::empty();
        config.blocklist = {"example.com"};
        BreakWindow window;
        window.start = clockTime(start);
        window.end = clockTime(start + std::chrono::minutes(30));
        config.breaks = {window};
        config.passwordConfigured = true;
        const VantryPaths& paths = sandbox->paths();
        fs::create_directories(paths.supportDir());
        SecretStore::write(PasswordHasher::makeRecord("correct horse", 1000), paths.secretFile());
        config.write(paths.configFile(), {.mode = 0644});
    }

    bool hostsBlock() const {
        return sandbox->read("/etc/hosts").find("0.0.0.0 example.com\n") != std::string::npos;
    }
    std::string answer() const {
        return sandbox
            ->runBesideDaemon({"kdig", "@127.0.0.1", "+short", "+timeout=2", "+retry=0", "example.com"})
            .out;
    }
};

TEST_F(ClockChangeTest, SettingTheClockIntoABreakAndBackLeavesTheBlockInPlace) {
    configure(std::chrono::minutes(30));
    startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("block applied (", 20)) << sandbox->daemonOutput();
    ASSERT_TRUE(hostsBlock());
    EXPECT_EQ(answer(), "0.0.0.0\n");

    // Forty minutes on: ten minutes into the break by the wall clock.
    setWallClock(40 * 60);
    EXPECT_TRUE(
        sandbox->waitForOutput("wall clock stepped forward by 2400 s \u2014 the schedule keeps the trusted "
                               "time, 2400 s behind the wall clock",
                               10))
        << sandbox->daemonOutput();
    EXPECT_FALSE(sandbox->waitFor([&] { return !hostsBlock(); }, 6))
        << "the block was lifted by setting the clock\n"
        << sandbox->daemonOutput();
    EXPECT_EQ(answer(), "0.0.0.0\n");
    EXPECT_EQ(sandbox->daemonOutput().find("resumed after"), std::string::npos) << "a step taken for a sleep";

    // Back to the real time: the trusted time never left it.
    setWallClock(0);
    EXPECT_TRUE(sandbox->waitForOutput(
        "wall clock stepped back by 2400 s and agrees with the trusted time again", 10))
        << sandbox->daemonOutput();
    EXPECT_FALSE(sandbox->waitFor([&] { return !hostsBlock(); }, 6)) << sandbox->daemonOutput();
    EXPECT_EQ(answer(), "0.0.0.0\n");
}

TEST_F(ClockChangeTest, APauseEndsOnTrustedTimeThoughTheClockWasSetBackAnHour) {
    configure(std::chrono::hours(3));
    // A pause granted a moment ago with 25 seconds left, as a pause command leaves it.
    const Moment pauseEnds =
        std::chrono::floor<std::chrono::seconds>(wallClockNow()) + std::chrono::seconds(25);
    PauseState{pauseEnds}.write(sandbox->paths().pauseFile());
    startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("DNS forwarder listening on 127.0.0.1:53", 20))
        << sandbox->daemonOutput();
    ASSERT_FALSE(sandbox->waitFor([&] { return hostsBlock(); }, 4)) << sandbox->daemonOutput();

    setWallClock(-3600);
    EXPECT_TRUE(
        sandbox->waitForOutput("wall clock stepped back by 3600 s \u2014 the schedule keeps the trusted "
                               "time, 3600 s ahead of the wall clock",
                               10))
        << sandbox->daemonOutput();
    const double left = std::chrono::duration<double>(pauseEnds - wallClockNow()).count();
    ASSERT_GT(left, 2) << "the machine was too slow to set the clock before the pause ended";
    EXPECT_FALSE(hostsBlock()) << "the pause ended early";

    // By the wall clock an hour of pause is left; by trusted time it ends now.
    EXPECT_TRUE(sandbox->waitFor([&] { return hostsBlock(); }, left + 10)) << "the pause outlasted its end\n"
                                                                           << sandbox->daemonOutput();
    EXPECT_EQ(answer(), "0.0.0.0\n");
}

}  // namespace
}  // namespace vantry::e2e
