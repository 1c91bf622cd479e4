// Daily allowances spent on a blocked site and a blocked application with the real daemon, the real nftables
// and a web server on an "internet" link of the sandbox: `vantryctl use` of one minute lets the site resolve
// through the forwarder, a minute later it is blocked again and the connection opened in the meantime dies;
// the minute is in the status and the statistics, and after a restart the rest of the day's allowance is what
// it was. An application opened for a minute runs that minute and is closed after it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/stored_config.hpp"
#include "e2e/sandbox.hpp"
#include "system/wall_clock.hpp"

namespace vantry::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* server = "203.0.113.53";        // the network's DNS server
constexpr const char* siteAddress = "203.0.113.10";   // video.example, allowed 5 minutes a day
constexpr const char* otherAddress = "203.0.113.20";  // news.example, never blocked
constexpr const char* holdLog = "/tmp/hold.log";

double secondsNow() { return std::chrono::duration<double>(wallClockNow().time_since_epoch()).count(); }

struct AllowanceTest : SandboxTest {
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        // Focus all day: no breaks.
        StoredConfig config = StoredConfig::empty();
        config.blocklist = {"video.example"};
        config.allowances = {{Allowance::Kind::site, "video.example", 5}};
        sandbox->configure(config);
        sandbox->write("etc/resolv.conf", std::string("nameserver ") + server + "\n");
    }

    CommandResult vantryctl(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "/opt/vantry/vantryctl");
        return sandbox->run(arguments, "", consoleUserId);
    }
    std::string lookup(const std::string& name) const {
        std::string out = sandbox->runBesideDaemon({"kdig", "@127.0.0.1", "+short", "+timeout=2", name}).out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    bool holds(const std::string& text) const {
        return sandbox->read(holdLog).find(text) != std::string::npos;
    }
    // Every statistics file, one after the other.
    std::string statistics() const {
        std::string all;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(sandbox->paths().statsDir(), ignored)) {
            std::ifstream file(entry.path());
            std::stringstream content;
            content << file.rdbuf();
            all += content.str();
        }
        return all;
    }
    void startDaemon() {
        sandbox->startDaemon();
        ASSERT_TRUE(sandbox->waitForOutput("DNS forwarder listening on", 20)) << sandbox->daemonOutput();
    }
};

TEST_F(AllowanceTest, AMinuteOfASiteOpensItAndCutsItAfter) {
    startDaemon();
    // The internet, as in the connection-cut test: both sites and their DNS server.
    sandbox->startInternet({.serverAddresses = {server},
                            .webServers = {siteAddress, otherAddress},
                            .dnsmasqOptions = {"--address=/video.example/203.0.113.10",
                                               "--address=/news.example/203.0.113.20"}});
    ASSERT_TRUE(sandbox->waitFor([&] { return lookup("news.example") == otherAddress; }, 20))
        << sandbox->daemonOutput();
    EXPECT_EQ(lookup("video.example"), "0.0.0.0");
    EXPECT_EQ(lookup("www.video.example"), "0.0.0.0");

    // Without the password, as the console user.
    const CommandResult used = vantryctl({"use", "video.example", "1"});
    const double opened = secondsNow();
    ASSERT_EQ(used.exitStatus, 0) << used.err << sandbox->daemonOutput();
    EXPECT_EQ(used.out.rfind("video.example is open for 1 minute, until ", 0), 0u) << used.out;
    EXPECT_NE(used.out.find("(4 minutes left today)."), std::string::npos) << used.out;
    ASSERT_TRUE(sandbox->waitFor([&] { return lookup("video.example") == siteAddress; }, 10))
        << sandbox->daemonOutput();
    EXPECT_EQ(lookup("www.video.example"), siteAddress);
    const CommandResult open = vantryctl({"status"});
    EXPECT_NE(open.out.find("allowance:  video.example, 4 min left today, open until "), std::string::npos)
        << open.out;

    sandbox->spawnBesideDaemon({"python3", "/tmp/peer.py", "hold", holdLog, siteAddress, otherAddress});
    ASSERT_TRUE(sandbox->waitFor([&] { return holds("203.0.113.10 keepalive ok"); }, 20));

    // The minute is up: blocked again, and the connection held since dies.
    ASSERT_TRUE(sandbox->waitFor([&] { return holds("203.0.113.10 keepalive failed"); }, 90))
        << sandbox->read(holdLog) << sandbox->daemonOutput();
    const double cut = secondsNow() - opened;
    std::printf("connection to the site cut %.1f s after the opening\n", cut);
    EXPECT_GT(cut, 55);
    EXPECT_LT(cut, 75);
    EXPECT_EQ(lookup("video.example"), "0.0.0.0");
    EXPECT_EQ(holds("203.0.113.20 keepalive failed"), false);
    EXPECT_NE(sandbox->daemonOutput().find("allowance closed: video.example \u2014 1 minute(s) spent"),
              std::string::npos)
        << sandbox->daemonOutput();
    ASSERT_TRUE(sandbox->waitFor(
        [&] {
            return vantryctl({"status"}).out.find("allowance:  video.example, 4 min left today\n") !=
                   std::string::npos;
        },
        10))
        << vantryctl({"status"}).out;
    ASSERT_TRUE(
        sandbox->waitFor([&] { return statistics().find("\"video.example\": 60") != std::string::npos; }, 40))
        << statistics();

    // A restart keeps what was spent: four minutes are all there is left.
    sandbox->signalDaemon(SIGTERM);
    ASSERT_TRUE(sandbox->waitForDaemonExit(20).has_value());
    startDaemon();
    const CommandResult again = vantryctl({"use", "video.example", "30"});
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_NE(again.out.find("video.example is open for 4 minutes"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("all that is left of today's allowance (30 minutes asked for)"),
              std::string::npos)
        << again.out;
    const CommandResult twice = vantryctl({"use", "video.example"});
    EXPECT_EQ(twice.exitStatus, 1);
    EXPECT_EQ(twice.err.rfind("vantryctl: video.example is already open until ", 0), 0u) << twice.err;
    const CommandResult ended = vantryctl({"use", "--end", "video.example"});
    EXPECT_EQ(ended.exitStatus, 0) << ended.err;
    EXPECT_EQ(ended.out.rfind("video.example is blocked again; ", 0), 0u) << ended.out;
    EXPECT_TRUE(sandbox->waitFor([&] { return lookup("video.example") == "0.0.0.0"; }, 10));
}

TEST_F(AllowanceTest, AMinuteOfAnApplicationLetsItRunThenClosesIt) {
    const fs::path program = sandbox->root() / "home/me/games/steam";
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/sleep", program);
    StoredConfig config = StoredConfig::load(sandbox->paths().configFile());
    config.appBlocklist = {BlockedApp{.name = "steam"}};
    config.allowances = {{Allowance::Kind::app, "steam", 5}};
    config.write(sandbox->paths().configFile(), {.mode = 0644});
    startDaemon();

    const CommandResult used = vantryctl({"use", "steam", "1"});
    const double opened = secondsNow();
    ASSERT_EQ(used.exitStatus, 0) << used.err << sandbox->daemonOutput();
    const pid_t steam = sandbox->spawnBesideDaemon({"/home/me/games/steam", "600"}, consoleUserId);
    const auto running = [&] { return ::waitpid(steam, nullptr, WNOHANG) == 0; };
    // Several ticks pass and it runs on.
    EXPECT_FALSE(sandbox->waitFor([&] { return !running(); }, 8)) << sandbox->daemonOutput();

    ASSERT_TRUE(sandbox->waitFor([&] { return !running(); }, 90)) << sandbox->daemonOutput();
    const double closed = secondsNow() - opened;
    std::printf("application closed %.1f s after the opening\n", closed);
    EXPECT_GT(closed, 55);
    EXPECT_LT(closed, 75);
    EXPECT_NE(sandbox->daemonOutput().find("allowance closed: steam \u2014 1 minute(s) spent"),
              std::string::npos)
        << sandbox->daemonOutput();
}

}  // namespace
}  // namespace vantry::e2e
