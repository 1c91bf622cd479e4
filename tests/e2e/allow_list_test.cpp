// Allow-list focus for every program: the real daemon with the real nftables capturing
// the machine's DNS, the network's DNS server on an "internet" link of the sandbox, and
// programs that ask that server directly or through the system's resolver. During focus
// only the allowed site, its sub-domains and the machine's essentials resolve; a break
// brings everything back, and connections opened on a break to other sites die when focus
// starts; without the capture the status says it cannot be enforced.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/calendar.hpp"
#include "core/stored_config.hpp"
#include "e2e/sandbox.hpp"
#include "system/wall_clock.hpp"

namespace vantry::e2e {
namespace {

constexpr const char* server = "203.0.113.53";  // the network's DNS server

std::string timeOfDay(const Calendar& calendar, Moment moment) {
    const auto parts = calendar.components(moment);
    char text[6];
    std::snprintf(text, sizeof text, "%02d:%02d", parts.hour, parts.minute);
    return text;
}

struct AllowListTest : SandboxTest {
    // Focus around the clock, with a blocklist beside the allow list.
    void configure(const std::string& resolver) const {
        StoredConfig config = StoredConfig::empty();
        config.blocklist = {"video.example"};
        config.allowlist = {"docs.example"};
        sandbox->configure(config);
        sandbox->write("etc/resolv.conf", "nameserver " + resolver + "\n");
    }
    CommandResult beside(const std::string& script) const {
        return sandbox->runBesideDaemon({"/bin/sh", "-c", script});
    }
    CommandResult ctl(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "/opt/vantry/vantryctl");
        arguments.push_back("--password-stdin");
        return sandbox->run(arguments, std::string(Sandbox::password) + "\n", consoleUserId);
    }
    // A query straight to the network's server, as a program with a resolver of its own asks.
    std::string direct(const std::string& name, bool tcp = false) const {
        std::string out = beside(std::string("kdig @") + server + (tcp ? " +tcp" : "") +
                                 " +short +timeout=2 +retry=0 " + name)
                              .out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // getaddrinfo: the hosts file, then the server resolv.conf names.
    std::string system(const std::string& name) const {
        const std::string out = beside("getent ahostsv4 " + name).out;
        return out.substr(0, out.find(' '));
    }
    std::string state() const {
        std::ifstream file(sandbox->paths().stateFile());
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // The internet: the network's DNS server, and the web servers of the allowed site and another.
    void startInternet() const {
        sandbox->startInternet({.serverAddresses = {server},
                                .webServers = {"203.0.113.20", "203.0.113.30"},
                                .dnsmasqOptions = {"--address=/docs.example/203.0.113.30",
                                                   "--address=/news.example/203.0.113.20",
                                                   "--address=/video.example/203.0.113.10",
                                                   "--address=/pool.ntp.org/203.0.113.40"}});
    }
};

TEST_F(AllowListTest, DuringFocusOnlyTheAllowedSitesResolveForEveryProgram) {
    configure(server);
    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("DNS forwarder listening on", 20)) << sandbox->daemonOutput();
    startInternet();
    ASSERT_TRUE(sandbox->waitForOutput("allow-list focus in force", 20)) << sandbox->daemonOutput();
    ASSERT_TRUE(sandbox->waitFor([&] { return direct("docs.example") == "203.0.113.30"; }, 20))
        << sandbox->daemonOutput();

    // The allowed site, its sub-domains and the essentials get the network's answers, over
    // UDP and TCP, asked directly or through getaddrinfo.
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "TCP" : "UDP");
        EXPECT_EQ(direct("api.docs.example", tcp), "203.0.113.30");
        EXPECT_EQ(direct("news.example", tcp), "0.0.0.0");
        EXPECT_EQ(direct("notdocs.example", tcp), "0.0.0.0");
    }
    EXPECT_EQ(system("www.docs.example"), "203.0.113.30");
    EXPECT_EQ(direct("2.debian.pool.ntp.org"), "203.0.113.40");
    EXPECT_EQ(system("news.example"), "0.0.0.0");
    EXPECT_EQ(system("m.video.example"), "0.0.0.0");  // the blocklist holds beside it

    EXPECT_TRUE(
        sandbox->waitFor([&] { return state().find("\"allowListFocus\": \"on\"") != std::string::npos; }, 10))
        << state();
    const std::string daemonStatus = sandbox->vantryd({"status"}).out;
    EXPECT_NE(daemonStatus.find("Allow list:    in force"), std::string::npos) << daemonStatus;
    const CommandResult ctlStatus = sandbox->run({"/opt/vantry/vantryctl", "status"}, "", consoleUserId);
    EXPECT_NE(ctlStatus.out.find("allow list: docs.example \u2014 in force"), std::string::npos)
        << ctlStatus.out << ctlStatus.err;

    // vantryctl allow replaces the list (with the password), and the forwarder follows at once.
    const CommandResult allowed = ctl({"allow", "docs.example", "news.example"});
    EXPECT_EQ(allowed.exitStatus, 0) << allowed.out << allowed.err;
    EXPECT_EQ(direct("news.example"), "203.0.113.20");
    EXPECT_EQ(direct("unrelated.example"), "0.0.0.0");

    // A break from a few minutes ago ends focus: everything resolves again.
    const Calendar calendar = Calendar::current();
    const Moment now = std::chrono::floor<std::chrono::minutes>(wallClockNow());
    const CommandResult update = ctl({"update", "--break",
                                      timeOfDay(calendar, now - std::chrono::minutes(5)) + "-" +
                                          timeOfDay(calendar, now + std::chrono::minutes(30))});
    EXPECT_EQ(update.exitStatus, 0) << update.out << update.err;
    ASSERT_TRUE(sandbox->waitForOutput("allow-list focus ended", 20)) << sandbox->daemonOutput();
    EXPECT_EQ(direct("unrelated.example"), "");  // the server knows no such name: no answer, no 0.0.0.0
    EXPECT_EQ(direct("m.video.example"), "203.0.113.10");
    EXPECT_EQ(system("news.example"), "203.0.113.20");
    EXPECT_TRUE(sandbox->waitFor([&] { return state().find("allowListFocus") == std::string::npos; }, 10))
        << state();
}

TEST_F(AllowListTest, WithoutTheCaptureItIsRefusedAndTheStatusSaysSo) {
    // The only server is on this machine: capturing would leave it without DNS, so every
    // lookup cannot be made to pass the forwarder.
    configure("127.0.0.53");
    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("WARNING: allow-list focus cannot be enforced here", 20))
        << sandbox->daemonOutput();
    EXPECT_TRUE(sandbox->waitFor(
        [&] { return state().find("\"allowListFocus\": \"unenforceable\"") != std::string::npos; }, 10))
        << state();
    const CommandResult ctlStatus = sandbox->run({"/opt/vantry/vantryctl", "status"}, "", consoleUserId);
    EXPECT_NE(ctlStatus.out.find("allow list: docs.example \u2014 cannot be enforced here"),
              std::string::npos)
        << ctlStatus.out << ctlStatus.err;
    const std::string daemonStatus = sandbox->vantryd({"status"}).out;
    EXPECT_NE(daemonStatus.find("Allow list:    cannot be enforced here"), std::string::npos) << daemonStatus;
    // The blocklist holds all the same, and the warning is said once.
    EXPECT_NE(sandbox->read("/etc/hosts").find("0.0.0.0 video.example"), std::string::npos);
    sandbox->waitFor([] { return false; }, 5);
    EXPECT_EQ(sandbox->daemonOutput().find("allow-list focus cannot be enforced here"),
              sandbox->daemonOutput().rfind("allow-list focus cannot be enforced here"));
}

// Connections opened during a break to a site that allow-list focus refuses die when focus
// starts; one to the allowed site lives on.
TEST_F(AllowListTest, ConnectionsToRefusedSitesOpenedDuringABreakDieWhenFocusStarts) {
    const Calendar calendar = Calendar::current();
    const Moment now = std::chrono::floor<std::chrono::minutes>(wallClockNow());
    BreakWindow window;
    window.start = timeOfDay(calendar, now - std::chrono::minutes(5));
    window.end = timeOfDay(calendar, now + std::chrono::minutes(30));
    StoredConfig config = StoredConfig::empty();
    config.allowlist = {"docs.example"};
    config.breaks = {window};
    sandbox->configure(config);
    sandbox->write("etc/resolv.conf", std::string("nameserver ") + server + "\n");
    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("DNS forwarder listening on", 20)) << sandbox->daemonOutput();
    startInternet();
    // On the break every lookup still passes the forwarder, which notes the answers.
    ASSERT_TRUE(sandbox->waitForOutput("DNS capture on", 20)) << sandbox->daemonOutput();
    ASSERT_TRUE(sandbox->waitFor([&] { return direct("news.example") == "203.0.113.20"; }, 20))
        << sandbox->daemonOutput();
    EXPECT_EQ(direct("docs.example"), "203.0.113.30");
    const std::string holdLog = "/tmp/hold.log";
    sandbox->spawnBesideDaemon({"python3", "/tmp/peer.py", "hold", holdLog, "203.0.113.20", "203.0.113.30"});
    const auto held = [&] { return sandbox->read(holdLog); };
    const auto holds = [&](const std::string& text) { return held().find(text) != std::string::npos; };
    ASSERT_TRUE(sandbox->waitFor(
        [&] { return holds("203.0.113.20 keepalive ok") && holds("203.0.113.30 keepalive ok"); }, 20))
        << held();

    // The break ends early: allow-list focus starts and cuts the connection to news.example.
    EXPECT_TRUE(sandbox->command("end-1", "endBreak")) << sandbox->daemonOutput();
    ASSERT_TRUE(sandbox->waitFor([&] { return holds("203.0.113.20 keepalive failed"); }, 10))
        << held() << sandbox->daemonOutput();
    EXPECT_NE(sandbox->daemonOutput().find(
                  "connections cut to 1 address(es) of sites outside the allow list for 300 s"),
              std::string::npos)
        << sandbox->daemonOutput();
    EXPECT_EQ(beside("python3 /tmp/peer.py connect 203.0.113.20 80").out, "ECONNREFUSED\n");
    EXPECT_EQ(beside("python3 /tmp/peer.py connect 203.0.113.30 80").out, "connected\n");
    EXPECT_FALSE(holds("203.0.113.30 keepalive failed")) << held();
    EXPECT_EQ(direct("news.example"), "0.0.0.0");
}

}  // namespace
}  // namespace vantry::e2e
