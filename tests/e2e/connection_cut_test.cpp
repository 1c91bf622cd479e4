// Connections opened to a site during a break die when focus starts: the real daemon
// with the real nftables, two web servers on an "internet" link of the sandbox, and
// clients that resolved the sites through the forwarder while nothing was blocked. New
// connections that name the blocked site in their opening bytes are refused wherever
// they go.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "core/calendar.hpp"
#include "core/stored_config.hpp"
#include "e2e/sandbox.hpp"
#include "system/wall_clock.hpp"

namespace vantry::e2e {
namespace {

constexpr const char* server = "203.0.113.53";          // the network's DNS server
constexpr const char* blockedAddress = "203.0.113.10";  // video.example
constexpr const char* otherAddress = "203.0.113.20";    // news.example, never blocked
constexpr const char* holdLog = "/tmp/hold.log";

std::string timeOfDay(const Calendar& calendar, Moment moment) {
    const auto parts = calendar.components(moment);
    char text[6];
    std::snprintf(text, sizeof text, "%02d:%02d", parts.hour, parts.minute);
    return text;
}

struct ConnectionCutTest : SandboxTest {
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        // On a break from a few minutes ago for half an hour, so the sites are reachable.
        const Calendar calendar = Calendar::current();
        const Moment now = std::chrono::floor<std::chrono::minutes>(wallClockNow());
        BreakWindow window;
        window.name = "Coffee";
        window.start = timeOfDay(calendar, now - std::chrono::minutes(5));
        window.end = timeOfDay(calendar, now + std::chrono::minutes(30));
        StoredConfig config = StoredConfig::empty();
        config.blocklist = {"video.example"};
        config.breaks = {window};
        sandbox->configure(config);
        sandbox->write("etc/resolv.conf", std::string("nameserver ") + server + "\n");
    }

    CommandResult beside(const std::string& script) const {
        return sandbox->runBesideDaemon({"/bin/sh", "-c", script});
    }
    std::string ruleset() const { return beside("nft list ruleset").out; }
    bool ourTable() const { return ruleset().find("table inet vantry") != std::string::npos; }
    std::string lookup(const std::string& name) const {
        std::string out = sandbox->runBesideDaemon({"kdig", "@127.0.0.1", "+short", "+timeout=2", name}).out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    std::string held() const { return sandbox->read(holdLog); }
    bool holds(const std::string& text) const { return held().find(text) != std::string::npos; }
    void command(const std::string& id, const std::string& action) const {
        EXPECT_TRUE(sandbox->command(id, action)) << sandbox->daemonOutput();
    }
};

TEST_F(ConnectionCutTest, ConnectionsOpenedDuringABreakDieWhenFocusStarts) {
    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("DNS forwarder listening on", 20)) << sandbox->daemonOutput();
    // The internet holds both sites' web servers (the connections must leave this machine, as
    // they do to a real site) and the network's DNS server; a table of another tool must
    // outlive everything we do.
    sandbox->startInternet({.serverAddresses = {server},
                            .webServers = {blockedAddress, otherAddress},
                            .dnsmasqOptions = {"--address=/video.example/203.0.113.10",
                                               "--address=/news.example/203.0.113.20"}});
    ASSERT_EQ(beside("set -e; nft add table ip bystander; "
                     "nft add chain ip bystander out '{ type filter hook output priority 0; }'; "
                     "nft add rule ip bystander out tcp dport 9 counter accept")
                  .exitStatus,
              0);
    const std::string bystander = beside("nft list table ip bystander").out;
    // Looked up through the forwarder during the break: it passes the answers on and notes them.
    ASSERT_TRUE(sandbox->waitFor([&] { return lookup("video.example") == blockedAddress; }, 20))
        << sandbox->daemonOutput();
    EXPECT_EQ(lookup("news.example"), otherAddress);
    EXPECT_FALSE(ourTable()) << ruleset();

    sandbox->spawnBesideDaemon({"python3", "/tmp/peer.py", "hold", holdLog, blockedAddress, otherAddress});
    ASSERT_TRUE(sandbox->waitFor(
        [&] {
            return holds("203.0.113.10 keepalive ok") && holds("203.0.113.10 stream ok") &&
                   holds("203.0.113.20 keepalive ok") && holds("203.0.113.20 stream ok");
        },
        20))
        << held();

    // The break ends early: focus starts and the open connections to the blocked site die.
    command("end-1", "endBreak");
    const double focusStarted = std::chrono::duration<double>(wallClockNow().time_since_epoch()).count();
    ASSERT_TRUE(sandbox->waitFor(
        [&] { return holds("203.0.113.10 keepalive failed") && holds("203.0.113.10 stream failed"); }, 10))
        << held() << sandbox->daemonOutput();
    EXPECT_NE(sandbox->daemonOutput().find("connections cut to 1 address(es) of blocked sites for 300 s"),
              std::string::npos)
        << sandbox->daemonOutput();
    // When each client saw its connection fail, for the record.
    std::istringstream lines(held());
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" failed ") == std::string::npos) continue;
        const double at = std::stod(line.substr(line.rfind(' ') + 1));
        std::printf("%s: %.3f s after the answer to endBreak appeared\n", line.c_str(), at - focusStarted);
    }
    EXPECT_NE(held().find("203.0.113.10 keepalive failed ECONNRESET"), std::string::npos) << held();
    // A program that kept the address cannot connect again; the other site works on.
    EXPECT_EQ(beside("python3 /tmp/peer.py connect 203.0.113.10 80").out, "ECONNREFUSED\n");
    EXPECT_EQ(beside("python3 /tmp/peer.py connect 203.0.113.20 80").out, "connected\n");
    const size_t newsLines = held().size();
    EXPECT_TRUE(sandbox->waitFor([&] { return held().size() > newsLines + 100; }, 5));
    EXPECT_EQ(held().find("203.0.113.20 keepalive failed"), std::string::npos) << held();
    EXPECT_EQ(held().find("203.0.113.20 stream failed"), std::string::npos) << held();
    EXPECT_EQ(lookup("video.example"), "0.0.0.0");
    // An address never cut (an HTTP server, and a proxy) is reached, but a connection that names
    // the blocked site in its opening bytes is refused by that name: a request's Host, a proxy's
    // CONNECT. The other site's name passes. (curl's 56: the connection was reset; the proxy's
    // answer to CONNECT, 000: there was none.)
    EXPECT_NE(sandbox->daemonOutput().find("connection inspection on"), std::string::npos)
        << sandbox->daemonOutput();
    const auto curl = [&](const std::string& arguments) {
        return beside("curl -s -o /dev/null -m 5 " + arguments + "; echo \" $?\"").out;
    };
    EXPECT_EQ(curl("-w '%{http_code}' -H 'Host: video.example' http://203.0.113.20/"), "000 56\n");
    EXPECT_EQ(curl("-w '%{http_code}' -H 'Host: news.example' http://203.0.113.20/"), "200 0\n");
    EXPECT_EQ(curl("-w '%{http_connect}' -x http://203.0.113.20:80 https://video.example/"), "000 56\n");
    const std::string status = beside("/opt/vantry/vantryd status").out;
    EXPECT_NE(status.find("Connections:   1 address(es) of blocked sites cut\n"), std::string::npos)
        << status;
    EXPECT_NE(
        status.find("Inspection:    inspected \u2014 names read from TLS, QUIC, HTTP and proxy requests\n"),
        std::string::npos)
        << status;

    // A pause lifts the block and the table with it; the end of the pause cuts again.
    command("pause-1", "pause");
    EXPECT_FALSE(ourTable()) << ruleset();
    EXPECT_EQ(beside("python3 /tmp/peer.py connect 203.0.113.10 80").out, "connected\n");
    command("resume-1", "resume");
    EXPECT_TRUE(ourTable()) << ruleset();
    EXPECT_EQ(beside("python3 /tmp/peer.py connect 203.0.113.10 80").out, "ECONNREFUSED\n");

    const CommandResult cleaned = beside("/opt/vantry/vantryd clean-hosts");
    EXPECT_NE(cleaned.out.find("Connection cut removed from the packet filter\n"), std::string::npos)
        << cleaned.out;
    EXPECT_FALSE(ourTable()) << ruleset();

    command("pause-2", "pause");
    command("resume-2", "resume");
    EXPECT_TRUE(ourTable()) << ruleset();
    // The daemon's network namespace ends with it: held open here to look after the stop.
    const int network =
        ::open(("/proc/" + std::to_string(sandbox->daemonPid()) + "/ns/net").c_str(), O_RDONLY);
    ASSERT_GE(network, 0);
    sandbox->signalDaemon(SIGTERM);
    ASSERT_TRUE(sandbox->waitForDaemonExit(20).has_value());
    const std::string look = "nsenter --net=/proc/" + std::to_string(::getpid()) + "/fd/" +
                             std::to_string(network) + " nft list ruleset";
    std::string after;
    if (FILE* pipe = ::popen(look.c_str(), "r")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) after.append(buffer, got);
        ::pclose(pipe);
    }
    ::close(network);
    EXPECT_EQ(after.find("table inet vantry"), std::string::npos) << after;
    // The other tool's table is there as it was loaded.
    EXPECT_NE(after.find(bystander), std::string::npos) << after << "\n---\n" << bystander;
}

}  // namespace
}  // namespace vantry::e2e
