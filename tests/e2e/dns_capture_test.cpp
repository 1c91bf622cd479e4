// Every DNS query the machine sends passes the forwarder while anything is blocked:
// the real daemon with the real nftables, no systemd-resolved, resolv.conf naming the
// network's DNS server on an "internet" link of the sandbox, and programs that ask that
// server directly.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>

#include "core/stored_config.hpp"
#include "e2e/sandbox.hpp"

namespace vantry::e2e {
namespace {

constexpr const char* server = "203.0.113.53";      // the network's DNS server
constexpr const char* server6 = "2001:db8:53::53";  // the same server over IPv6

struct DNSCaptureTest : SandboxTest {
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        // Blocked around the clock.
        StoredConfig config = StoredConfig::empty();
        config.blocklist = {"video.example"};
        sandbox->configure(config);
        sandbox->write("etc/resolv.conf", std::string("nameserver ") + server + "\n");
    }

    CommandResult beside(const std::string& script) const {
        return sandbox->runBesideDaemon({"/bin/sh", "-c", script});
    }
    std::string ruleset() const { return beside("nft list ruleset").out; }
    bool capturing() const { return ruleset().find("chain capture {") != std::string::npos; }
    // A query straight to the network's server, as a program with a resolver of its own asks.
    std::string direct(const std::string& name, bool tcp = false, const char* to = server) const {
        std::string out =
            beside(std::string("kdig @") + to + (tcp ? " +tcp" : "") + " +short +timeout=2 +retry=0 " + name)
                .out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // The system's resolver: the hosts file, then the server resolv.conf names.
    std::string system(const std::string& name) const {
        const std::string out = beside("getent ahostsv4 " + name).out;
        return out.substr(0, out.find(' '));
    }
    std::string connect(int port) const {
        return beside(std::string("python3 /tmp/peer.py connect ") + server + " " + std::to_string(port)).out;
    }
    void command(const std::string& id, const std::string& action) const {
        EXPECT_TRUE(sandbox->command(id, action)) << sandbox->daemonOutput();
    }
};

TEST_F(DNSCaptureTest, QueriesToAnyServerMeetTheBlockUntilItLifts) {
    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("DNS forwarder listening on", 20)) << sandbox->daemonOutput();
    // The internet holds the network's DNS server, which knows the blocked site and every name
    // under it, and a TLS-port listener.
    sandbox->startInternet({.serverAddresses = {server, server6},
                            .dnsmasqOptions = {"--address=/video.example/203.0.113.10",
                                               "--address=/news.example/203.0.113.20"}});
    sandbox->spawnInInternet({"python3", "/tmp/peer.py", "serve", server, "853"});

    ASSERT_TRUE(sandbox->waitForOutput("DNS capture on", 20)) << sandbox->daemonOutput();
    // The forwarder's own queries to the same server are not captured back into it.
    ASSERT_TRUE(sandbox->waitFor([&] { return direct("news.example") == "203.0.113.20"; }, 20))
        << sandbox->daemonOutput();
    EXPECT_EQ(system("news.example"), "203.0.113.20");
    // The hosts block holds video.example alone; every name under it is the capture's.
    for (const char* to : {server, server6}) {
        for (const bool tcp : {false, true}) {
            EXPECT_EQ(direct("m.video.example", tcp, to), "0.0.0.0") << to << " " << tcp;
        }
    }
    EXPECT_EQ(direct("news.example", false, server6), "203.0.113.20");
    EXPECT_EQ(system("deep.m.video.example"), "0.0.0.0");
    EXPECT_EQ(connect(853), "ECONNREFUSED\n");
    const std::string status = sandbox->runBesideDaemon({"/opt/vantry/vantryd", "status"}).out;
    EXPECT_NE(status.find("DNS capture:   on \u2014 every lookup on this machine passes the forwarder\n"),
              std::string::npos)
        << status;
    const auto state = [&] {
        std::ifstream file(sandbox->paths().stateFile());
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    EXPECT_TRUE(
        sandbox->waitFor([&] { return state().find("\"dnsCapture\": \"on\"") != std::string::npos; }, 10))
        << state();
    // The capture lives in the kernel: between changes the daemon holds no packet-filter library.
    const auto maps = [&] {
        std::ifstream file("/proc/" + std::to_string(sandbox->daemonPid()) + "/maps");
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    EXPECT_TRUE(sandbox->waitFor([&] { return maps().find("libnftables") == std::string::npos; }, 10))
        << maps();

    // A pause lifts the block and the capture with it.
    command("pause-1", "pause");
    EXPECT_FALSE(capturing()) << ruleset();
    EXPECT_EQ(direct("m.video.example"), "203.0.113.10");
    EXPECT_EQ(direct("m.video.example", false, server6), "203.0.113.10");
    EXPECT_EQ(connect(853), "connected\n");
    command("resume-1", "resume");
    EXPECT_TRUE(capturing()) << ruleset();
    EXPECT_EQ(direct("m.video.example"), "0.0.0.0");

    // What the service runs after a daemon it did not stop (a kill) takes the capture away.
    const CommandResult restored = sandbox->runBesideDaemon({"/opt/vantry/vantryd", "restore-dns"});
    EXPECT_NE(restored.out.find("DNS capture removed from the packet filter\n"), std::string::npos)
        << restored.out;
    EXPECT_EQ(direct("m.video.example"), "203.0.113.10");

    command("pause-2", "pause");
    command("resume-2", "resume");
    EXPECT_TRUE(capturing()) << ruleset();
    const CommandResult cleaned = sandbox->runBesideDaemon({"/opt/vantry/vantryd", "clean-hosts"});
    EXPECT_NE(cleaned.out.find("DNS capture removed from the packet filter\n"), std::string::npos)
        << cleaned.out;
    EXPECT_FALSE(capturing()) << ruleset();

    // A daemon that stops takes it away itself.
    command("pause-3", "pause");
    command("resume-3", "resume");
    EXPECT_TRUE(capturing()) << ruleset();
    sandbox->signalDaemon(SIGTERM);
    ASSERT_TRUE(sandbox->waitForDaemonExit(20).has_value());
    EXPECT_NE(sandbox->daemonOutput().find("DNS capture ended"), std::string::npos)
        << sandbox->daemonOutput();
}

}  // namespace
}  // namespace vantry::e2e
