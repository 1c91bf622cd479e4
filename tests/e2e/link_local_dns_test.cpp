// The network's DNS server on an IPv6 link-local address, as routers advertise it and network
// managers write it into resolv.conf (nameserver fe80::53%wan0): while anything is blocked its
// lookups meet the block through the DNS capture like any other, asked through glibc (whose socket
// is tied to the link) or straight from a program, and the rest get the server's answers through
// the forwarder. The real daemon with the real nftables, dnsmasq on the link-local address in the
// sandbox's internet. Where the forwarder cannot take them, they pass, and the block that remains
// holds every name.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/stored_config.hpp"
#include "e2e/sandbox.hpp"

namespace vantry::e2e {
namespace {

constexpr const char* link = "wan0";
constexpr const char* server = "fe80::53";

struct LinkLocalDNSTest : SandboxTest {
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        sandbox->write("etc/resolv.conf", std::string("nameserver ") + server + "%" + link + "\n");
    }
    void configure(std::vector<std::string> blocklist) const {
        StoredConfig config = StoredConfig::empty();
        config.blocklist = std::move(blocklist);
        sandbox->configure(config);
    }
    // The daemon (with `preload`), then the internet with the link-local server.
    void start(const std::optional<std::filesystem::path>& preload = std::nullopt) const {
        sandbox->startDaemon(preload);
        ASSERT_TRUE(sandbox->waitForOutput("DNS forwarder listening on", 20)) << sandbox->daemonOutput();
        sandbox->startInternet({.link = link,
                                .serverAddresses = {server},
                                .dnsmasqOptions = {"--address=/video.example/203.0.113.10",
                                                   "--address=/video.example/2001:db8:10::10",
                                                   "--address=/news.example/203.0.113.20",
                                                   "--address=/news.example/2001:db8:20::20"}});
        ASSERT_TRUE(sandbox->waitForOutput("DNS capture on", 20)) << sandbox->daemonOutput();
        // Until the machine's own address on the link has passed duplicate address detection,
        // nothing is sent to the server.
        ASSERT_TRUE(sandbox->waitFor(
            [&] {
                const std::string own = ownAddress();
                return !own.empty() && own.find("tentative") == std::string::npos;
            },
            20))
            << ownAddress();
    }

    // The machine's own link-local address on the link, with its flags.
    std::string ownAddress() const {
        return trimmed(beside(std::string("ip -6 -o addr show dev ") + link + " scope link").out);
    }
    static std::string trimmed(std::string out) {
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    CommandResult beside(const std::string& script) const {
        return sandbox->runBesideDaemon({"/bin/sh", "-c", script});
    }
    // A query straight to the server, as a program with a resolver of its own asks.
    std::string direct(const std::string& name, const std::string& type, bool tcp) const {
        return trimmed(beside(std::string("kdig @") + server + "%" + link + (tcp ? " +tcp" : "") +
                              " +short +timeout=2 +retry=0 -t " + type + " " + name)
                           .out);
    }
    // The system's resolver: the hosts file, then the server resolv.conf names.
    std::string system(const std::string& name, const char* family = "ahostsv4") const {
        const std::string out = beside(std::string("getent ") + family + " " + name).out;
        return out.substr(0, out.find(' '));
    }
};

TEST_F(LinkLocalDNSTest, LookupsAskedOfALinkLocalServerMeetTheBlock) {
    configure({"video.example"});
    ASSERT_NO_FATAL_FAILURE(start());
    // The forwarder asks the scoped server for the rest, its own queries spared by the capture.
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "TCP" : "UDP");
        EXPECT_EQ(direct("m.video.example", "A", tcp), "0.0.0.0");
        EXPECT_EQ(direct("m.video.example", "AAAA", tcp), "::");
        EXPECT_EQ(direct("news.example", "A", tcp), "203.0.113.20");
        EXPECT_EQ(direct("news.example", "AAAA", tcp), "2001:db8:20::20");
    }
    EXPECT_EQ(system("deep.m.video.example"), "0.0.0.0");
    EXPECT_EQ(system("deep.m.video.example", "ahostsv6"), "::");
    EXPECT_EQ(system("news.example"), "203.0.113.20");
    const std::string status = sandbox->runBesideDaemon({"/opt/vantry/vantryd", "status"}).out;
    EXPECT_NE(status.find("DNS capture:   on \u2014 every lookup on this machine passes the forwarder\n"),
              std::string::npos)
        << status;

    // They reach the forwarder on the machine's own address on the link, at a port of the
    // forwarder's, where it answers nobody on the link.
    const std::string ruleset = beside("nft list table inet vantry").out;
    const std::string dnat = "dnat ip6 to ip6 saddr:";
    const size_t at = ruleset.find(dnat);
    ASSERT_NE(at, std::string::npos) << ruleset;
    const int port = std::stoi(ruleset.substr(at + dnat.size()));
    const std::string flags = ownAddress();  // "3: wan0    inet6 fe80::.../64 scope link ..."
    const size_t start = flags.find("inet6 ") + 6;
    const std::string own = flags.substr(start, flags.find('/', start) - start);
    const std::string internet = trimmed(sandbox->read("tmp/internet.pid"));
    for (const bool tcp : {false, true}) {
        const CommandResult outside = sandbox->runBesideDaemon(
            {"nsenter", "--net=/proc/" + internet + "/ns/net", "kdig", "@" + own + "%" + link + "p", "-p",
             std::to_string(port), tcp ? "+tcp" : "+notcp", "+short", "+timeout=2", "+retry=0",
             "news.example"});
        EXPECT_EQ(outside.out.find("203.0.113.20"), std::string::npos)
            << (tcp ? "TCP " : "UDP ") << outside.out;
    }

    // A pause lifts the capture: the server answers for itself.
    ASSERT_TRUE(sandbox->command("pause-1", "pause")) << sandbox->daemonOutput();
    EXPECT_EQ(direct("m.video.example", "A", false), "203.0.113.10");
    EXPECT_EQ(system("deep.m.video.example"), "203.0.113.10");
}

// A forwarder without the port (here its socket filters refused) leaves such lookups to the
// server: DNS keeps working, the capture says it is partial, and the hosts block keeps every
// name, however long the list, where a complete capture would leave a long one out.
TEST_F(LinkLocalDNSTest, WithoutTheForwardersPortTheyPassAndTheHostsBlockKeepsEveryName) {
    std::vector<std::string> blocklist{"video.example"};
    for (int i = 0; i < 600; ++i) blocklist.push_back("site" + std::to_string(i) + ".example");
    configure(blocklist);
    ASSERT_NO_FATAL_FAILURE(start(VANTRY_REFUSE_SOCKET_FILTER_PATH));
    EXPECT_EQ(direct("m.video.example", "A", false), "203.0.113.10");
    EXPECT_EQ(direct("news.example", "A", false), "203.0.113.20");
    EXPECT_EQ(system("video.example"), "0.0.0.0");
    const std::string hosts = sandbox->read("etc/hosts");
    for (const char* name : {"video.example", "site0.example", "site599.example"}) {
        EXPECT_NE(hosts.find(std::string("0.0.0.0 ") + name + "\n"), std::string::npos) << name;
    }
    const std::string output = sandbox->daemonOutput();
    const std::string warning = "WARNING: DNS capture leaves out lookups asked of IPv6 link-local servers";
    EXPECT_NE(output.find(warning), std::string::npos) << output;
    EXPECT_EQ(output.find(warning), output.rfind(warning));
    const std::string status = sandbox->runBesideDaemon({"/opt/vantry/vantryd", "status"}).out;
    EXPECT_NE(status.find("DNS capture:   partial \u2014 lookups asked of IPv6 link-local servers pass the "
                          "forwarder by; the hosts block keeps every name\n"),
              std::string::npos)
        << status;
    EXPECT_TRUE(sandbox->waitFor(
        [&] {
            return sandbox->runBesideDaemon({"/opt/vantry/vantryctl", "status"}, 20, consoleUserId)
                       .out.find(
                           "capture:    partial \u2014 lookups asked of IPv6 link-local servers pass "
                           "the forwarder by\n") != std::string::npos;
        },
        10));
}

}  // namespace
}  // namespace vantry::e2e
