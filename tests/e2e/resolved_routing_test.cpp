// Blocked domains routed to the forwarder through a real systemd-resolved: Debian's package,
// unpacked (never installed) and run inside the sandbox with a private system bus, the way a
// desktop's resolver runs, with a stand-in for the network's DNS server behind it.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "core/joined.hpp"
#include "core/json_coding.hpp"
#include "core/stored_config.hpp"
#include "e2e/sandbox.hpp"

namespace vantry::e2e {
namespace {

namespace fs = std::filesystem;

constexpr uid_t resolveUserId = 4353;
// What the network's DNS server (dnsmasq on 192.0.2.53) answers for every name.
constexpr const char* networkAnswer = "192.0.2.99";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct ResolvedRoutingTest : SandboxTest {
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        const fs::path cache = fs::path(VANTRYD_PATH).parent_path() / "e2e-systemd-resolved";
        const std::string fetch =
            "/bin/sh '" VANTRY_SOURCE_DIR "/tests/e2e/fetch-resolved.sh' '" + cache.string() + "'";
        if (std::system(fetch.c_str()) != 0) {
            GTEST_SKIP() << "Debian's systemd-resolved package could not be fetched with apt-get download "
                            "(see "
                         << (cache / "download.log").string() << ")";
        }
        const fs::path root = sandbox->root();
        fs::copy(cache / "unpacked", root / "opt/resolved",
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::create_directories(root / "etc/dbus-1/system.d");
        fs::copy_file(cache / "unpacked/usr/share/dbus-1/system.d/org.freedesktop.resolve1.conf",
                      root / "etc/dbus-1/system.d/org.freedesktop.resolve1.conf");
        const std::string id = std::to_string(resolveUserId);
        sandbox->write("/etc/passwd", sandbox->read("/etc/passwd") + "systemd-resolve:x:" + id + ":" + id +
                                          "::/run/systemd/resolve:/usr/sbin/nologin\n");
        sandbox->write("/etc/group", sandbox->read("/etc/group") + "systemd-resolve:x:" + id + ":\n");
        fs::create_directories(root / "run/systemd/resolve");
        fs::create_directories(root / "run/dbus");
        EXPECT_EQ(::chown((root / "run/systemd/resolve").c_str(), resolveUserId, resolveUserId), 0);
        sandbox->write("/etc/systemd/resolved.conf",
                       "[Resolve]\nDNS=192.0.2.53\nLLMNR=no\nMulticastDNS=no\nDNSSEC=no\n");
        // A Debian desktop's resolv.conf: resolved's stub, nothing else.
        sandbox->write("/etc/resolv.conf", "nameserver 127.0.0.53\noptions edns0 trust-ad\nsearch .\n");
    }

    void configure(std::vector<std::string> blocklist) {
        StoredConfig config = StoredConfig::empty();
        config.blocklist = std::move(blocklist);
        sandbox->configure(config);
    }

    // The daemon first, as the sandbox's first process; then the bus beside it.
    void startDaemonAndBus() {
        sandbox->startDaemon();
        ASSERT_TRUE(sandbox->waitForOutput("block applied (", 20)) << sandbox->daemonOutput();
        sandbox->spawnBesideDaemon({"dbus-daemon", "--system", "--nofork", "--nopidfile"});
        ASSERT_TRUE(
            sandbox->waitFor([&] { return fs::exists(sandbox->root() / "run/dbus/system_bus_socket"); }, 20));
    }
    // Then the network's server and the resolver.
    void start() {
        ASSERT_NO_FATAL_FAILURE(startDaemonAndBus());
        // The machine's network link: resolved uses its global servers only while some link is
        // routable (a veth pair, since the kernel may not offer dummy links here).
        ASSERT_EQ(
            sandbox
                ->runBesideDaemon({"/bin/sh", "-c",
                                   "ip link add uplink0 type veth peer name uplink0p && "
                                   "ip addr add 198.51.100.2/24 dev uplink0 && ip link set uplink0p up && "
                                   "ip link set uplink0 up"})
                .exitStatus,
            0);
        sandbox->spawnBesideDaemon({"dnsmasq", "--keep-in-foreground", "--no-resolv", "--no-hosts",
                                    "--listen-address=192.0.2.53", "--bind-interfaces", "--user=root",
                                    "--pid-file=", std::string("--address=/#/") + networkAnswer});
        startResolver();
    }
    void startResolver() {
        sandbox->spawnBesideDaemon(
            {"/bin/sh", "-c", "echo $$ >/run/resolved.pid; exec /opt/resolved/lib/systemd/systemd-resolved"});
    }
    void stopResolver() {
        EXPECT_EQ(sandbox->runBesideDaemon({"/bin/sh", "-c", "kill $(cat /run/resolved.pid)"}).exitStatus, 0);
        // Gone once its stub no longer answers.
        EXPECT_TRUE(sandbox->waitFor([&] { return lookup("other.test") != networkAnswer; }, 20));
    }

    // The answers' lines of a lookup through resolved's stub (or another server).
    std::string lookup(const std::string& name, const std::string& type = "A",
                       const std::string& server = "127.0.0.53") const {
        const CommandResult result = sandbox->runBesideDaemon(
            {"kdig", "@" + server, "+short", "+timeout=2", "+retry=0", "-t", type, name});
        std::string out = result.out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    bool answersNoSuchDomain(const std::string& name) const {
        const CommandResult result =
            sandbox->runBesideDaemon({"kdig", "@127.0.0.53", "+timeout=2", "+retry=0", name});
        return result.out.find("status: NXDOMAIN") != std::string::npos;
    }
    // Whether the sub-domain is blocked through the stub, waiting up to `seconds` for it.
    bool becomesBlocked(const std::string& name, double seconds) const {
        return sandbox->waitFor([&] { return lookup(name) == "0.0.0.0"; }, seconds);
    }
    std::vector<std::string> vantryLinks() const {
        std::vector<std::string> links;
        for (const std::string& line : linesOf(sandbox->runBesideDaemon({"ip", "-o", "link", "show"}).out)) {
            const size_t start = line.find(": ");
            if (start == std::string::npos) continue;
            const std::string name = line.substr(start + 2, line.find_first_of(":@", start + 2) - start - 2);
            // Our links only (vantry0, vantry1, ...), not the other end of a veth pair.
            if (name.rfind("vantry", 0) == 0 &&
                name.find_first_not_of("0123456789", 6) == std::string::npos) {
                links.push_back(name);
            }
        }
        return links;
    }
    std::string statusOutput() const {
        return sandbox->runBesideDaemon({"/opt/vantry/vantryd", "status"}).out;
    }
    // Waits until resolved holds the routes on `links` links: the DNS capture blocks the names
    // before that, so a blocked lookup alone does not show them.
    bool routesHeld(size_t links, const std::string& domains) const {
        return sandbox->waitFor(
            [&] {
                return vantryLinks().size() == links &&
                       statusOutput().find("systemd-resolved (" + std::to_string(links) + " link(s), " +
                                           domains + " domains)\n") != std::string::npos;
            },
            30);
    }
};

TEST_F(ResolvedRoutingTest, EverySubDomainOfABlockedSiteIsBlockedThroughTheStubUntilTheBlockLifts) {
    configure({"example.com", "news.example"});
    start();

    ASSERT_TRUE(routesHeld(1, "6")) << statusOutput() << sandbox->daemonOutput();
    ASSERT_TRUE(becomesBlocked("m.example.com", 30)) << sandbox->daemonOutput();
    EXPECT_EQ(lookup("old.example.com"), "0.0.0.0");
    EXPECT_EQ(lookup("api.news.example", "AAAA"), "::");
    // resolved answers the name itself from the hosts block, without an address.
    EXPECT_NE(lookup("example.com"), networkAnswer);
    // Other names go to the network's server as before; the forwarder, behind a resolv.conf that
    // names only the stub, asks the servers resolved itself uses.
    EXPECT_EQ(lookup("other.test"), networkAnswer);
    EXPECT_EQ(lookup("other.test", "A", "127.0.0.1"), networkAnswer);
    for (const char* canary :
         {"use-application-dns.net", "mask.icloud.com", "mask-h2.icloud.com", "_dns.resolver.arpa"}) {
        EXPECT_TRUE(answersNoSuchDomain(canary)) << canary;
    }
    EXPECT_EQ(vantryLinks(), std::vector<std::string>{"vantry0"});
    EXPECT_NE(statusOutput().find("DNS routing:   subdomains of blocked sites \u2192 local forwarder through "
                                  "systemd-resolved (1 link(s), 6 domains)\n"),
              std::string::npos)
        << statusOutput();

    const std::string ctlStatus =
        sandbox->runBesideDaemon({"/opt/vantry/vantryctl", "status"}, 20, consoleUserId).out;
    // The capture in force sends every lookup to the forwarder, routed or not: the line says that.
    EXPECT_NE(
        ctlStatus.find("dns:        every sub-domain of a blocked site, for every program (DNS capture)\n"),
        std::string::npos)
        << ctlStatus;

    // A restarted resolver has forgotten the routes: they are put back within a few ticks.
    stopResolver();
    startResolver();
    EXPECT_TRUE(routesHeld(1, "6")) << statusOutput();
    EXPECT_TRUE(becomesBlocked("m.example.com", 30)) << sandbox->daemonOutput();

    // clean-hosts takes the link away; during focus the daemon puts it back.
    const CommandResult cleaned = sandbox->runBesideDaemon({"/opt/vantry/vantryd", "clean-hosts"});
    EXPECT_NE(cleaned.out.find("1 DNS routing link(s) removed\n"), std::string::npos) << cleaned.out;
    EXPECT_TRUE(routesHeld(1, "6")) << statusOutput();
    EXPECT_TRUE(becomesBlocked("m.example.com", 30)) << sandbox->daemonOutput();

    sandbox->sendCommand(
        "remove-1",
        R"({"id": "remove-1", "action": "uninstall", "password": "correct horse", "purge": true})");
    ASSERT_TRUE(sandbox->waitForOutput("uninstalling: waiting for the app to unregister the service", 30))
        << sandbox->daemonOutput();
    EXPECT_EQ(vantryLinks(), std::vector<std::string>{});
    EXPECT_TRUE(sandbox->waitFor([&] { return lookup("m.example.com") == networkAnswer; }, 20));
    EXPECT_EQ(lookup("use-application-dns.net"), networkAnswer);
}

TEST_F(ResolvedRoutingTest, ThreeHundredBlockedDomainsAllRoute) {
    std::vector<std::string> blocklist;
    std::vector<std::string> lookups{"kdig", "@127.0.0.53", "+short", "+timeout=2", "+retry=1"};
    for (int i = 0; i < 300; ++i) {
        blocklist.push_back("site" + std::to_string(i) + ".example");
        lookups.push_back("a.site" + std::to_string(i) + ".example");
    }
    configure(blocklist);
    start();
    ASSERT_TRUE(routesHeld(3, "304")) << statusOutput() << sandbox->daemonOutput();
    EXPECT_EQ(vantryLinks(), (std::vector<std::string>{"vantry0", "vantry1", "vantry2"}));
    EXPECT_EQ(linesOf(sandbox->runBesideDaemon(lookups, 120).out), std::vector<std::string>(300, "0.0.0.0"));
    EXPECT_NE(statusOutput().find("(3 link(s), 304 domains)"), std::string::npos) << statusOutput();

    // A list many times what the links hold, whose names come before the first ones: every
    // link's domains are replaced by others at once, and resolved takes each new list whole.
    json::Json added = json::Json::array();
    for (int i = 0; i < 2000; ++i) added.push_back("aa" + std::to_string(i) + ".example");
    sandbox->sendCommand(
        "add-1", json::encode(json::Json{{"id", "add-1"}, {"action", "addBlocked"}, {"blocklist", added}}));
    // A handful of links of 128 domains each, the rest for the capture (and the hosts file).
    ASSERT_TRUE(routesHeld(4, "512")) << statusOutput() << sandbox->daemonOutput();
    EXPECT_EQ(sandbox->daemonOutput().find("ERROR: DNS routing"), std::string::npos)
        << sandbox->daemonOutput();
    EXPECT_EQ(lookup("a.aa1999.example"), "0.0.0.0");
    EXPECT_EQ(lookup("a.site299.example"), "0.0.0.0");
    EXPECT_FALSE(std::filesystem::exists(sandbox->root() / "etc/resolver"));
}

// A lookup asked of one link alone (resolvectl query -i LINK) is not steered by the routes on our
// links: resolved sends it to that link's own DNS server, and the DNS capture brings it to the
// forwarder all the same, over IPv4 and IPv6, also from a link-local server (what a router
// advertises): resolved's socket to it is tied to the link, so the capture takes such lookups to
// the forwarder on the machine's own address on the link, not to ::1. A pause lets it through to the server
// again, and so does taking the capture away while the routes stay.
TEST_F(ResolvedRoutingTest, ALookupOnTheNetworksOwnLinkMeetsTheBlockThroughTheCapture) {
    configure({"video.example"});
    // No global server: the network's link brings the machine's DNS server.
    sandbox->write("/etc/systemd/resolved.conf", "[Resolve]\nLLMNR=no\nMulticastDNS=no\nDNSSEC=no\n");
    ASSERT_NO_FATAL_FAILURE(startDaemonAndBus());
    const std::string link = "wan0";
    sandbox->startInternet({.link = link,
                            .serverAddresses = {"203.0.113.53", "2001:db8:53::53", "fe80::53"},
                            .dnsmasqOptions = {"--address=/video.example/203.0.113.10",
                                               "--address=/video.example/2001:db8:10::10",
                                               "--address=/news.example/203.0.113.20",
                                               "--address=/news.example/2001:db8:20::20"}});
    startResolver();
    const auto resolvectl = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "/opt/resolved/usr/bin/resolvectl");
        return sandbox->runBesideDaemon(arguments);
    };
    // The addresses resolved answers on the link, sorted, each asked of the server (not its
    // cache); the program's output when there are none.
    const auto onLink = [&](const std::string& name) {
        const CommandResult result =
            resolvectl({"query", "-i", link, "--synthesize=no", "--cache=no", "--legend=no", name});
        std::vector<std::string> addresses;
        for (std::string line : linesOf(result.out)) {
            const size_t via = line.find("-- link: " + link);
            if (via == std::string::npos) continue;
            line.erase(via);
            if (line.rfind(name + ":", 0) == 0) line.erase(0, name.size() + 1);
            std::istringstream words(line);
            for (std::string word; words >> word;) addresses.push_back(word);
        }
        std::sort(addresses.begin(), addresses.end());
        return addresses.empty() ? result.out + result.err : joined(addresses, " ");
    };
    const std::string blocked = "0.0.0.0 ::";
    const std::string served = "2001:db8:10::10 203.0.113.10";  // what the network's server answers

    for (const char* server : {"203.0.113.53", "2001:db8:53::53", "fe80::53"}) {
        SCOPED_TRACE(server);
        // The link's server, set as a network manager sets it (once resolved is on the bus).
        ASSERT_TRUE(sandbox->waitFor([&] { return resolvectl({"dns", link, server}).exitStatus == 0; }, 20));
        ASSERT_TRUE(sandbox->waitForOutput("DNS capture on", 20)) << sandbox->daemonOutput();
        EXPECT_TRUE(sandbox->waitFor([&] { return onLink("m.video.example") == blocked; }, 20))
            << onLink("m.video.example") << sandbox->daemonOutput();
        EXPECT_EQ(onLink("video.example"), blocked);
        EXPECT_EQ(onLink("news.example"), "2001:db8:20::20 203.0.113.20");
    }

    EXPECT_TRUE(sandbox->command("pause-1", "pause")) << sandbox->daemonOutput();
    EXPECT_TRUE(sandbox->waitFor([&] { return onLink("m.video.example") == served; }, 20))
        << onLink("m.video.example");
    EXPECT_TRUE(sandbox->command("resume-1", "resume")) << sandbox->daemonOutput();
    EXPECT_TRUE(sandbox->waitFor([&] { return onLink("m.video.example") == blocked; }, 20))
        << onLink("m.video.example");

    // What the service runs after a daemon it did not stop takes the capture away; the routes
    // still block the name through the stub, but not on the link.
    const CommandResult restored = sandbox->runBesideDaemon({"/opt/vantry/vantryd", "restore-dns"});
    EXPECT_NE(restored.out.find("DNS capture removed from the packet filter\n"), std::string::npos)
        << restored.out;
    EXPECT_TRUE(sandbox->waitFor([&] { return onLink("m.video.example") == served; }, 20))
        << onLink("m.video.example");
    EXPECT_TRUE(becomesBlocked("m.video.example", 30)) << sandbox->daemonOutput();
}

}  // namespace
}  // namespace vantry::e2e
