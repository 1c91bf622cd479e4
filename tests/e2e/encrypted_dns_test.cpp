// No way around the block through encrypted DNS: the real daemon in the sandbox, with the list
// of encrypted-DNS services the package ships. Its browser policies appear, come back when
// removed and leave no trace with the uninstall; the services' names get "no such domain" and
// their addresses' encrypted-DNS ports are refused while anything is blocked, plain DNS not.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "core/browser_policy_files.hpp"
#include "core/stored_config.hpp"
#include "e2e/sandbox.hpp"

namespace vantry::e2e {
namespace {

namespace fs = std::filesystem;

const char* const chromiumPolicy = "/etc/chromium/policies/managed/vantry-encrypted-dns.json";
const char* const firefoxPolicies = "/etc/firefox/policies/policies.json";
const std::string administrators = "{\n  \"policies\": {\n    \"DisableTelemetry\": true\n  }\n}\n";

struct EncryptedDNSTest : SandboxTest {
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        const VantryPaths& paths = sandbox->paths();
        // Blocked around the clock.
        StoredConfig config = StoredConfig::empty();
        config.blocklist = {"video.example"};
        sandbox->configure(config);
        fs::create_directories(paths.encryptedDNSEndpointsFile().parent_path());
        fs::copy_file(VANTRY_SOURCE_DIR "/packaging/encrypted-dns-endpoints",
                      paths.encryptedDNSEndpointsFile());
        // The machine's administrator has a Firefox policy of their own.
        sandbox->write(firefoxPolicies, administrators);
        fs::copy_file(VANTRY_SOURCE_DIR "/tests/e2e/connection_cut_peer.py", sandbox->root() / "tmp/peer.py");
    }

    CommandResult beside(const std::string& script) const {
        return sandbox->runBesideDaemon({"/bin/sh", "-c", script});
    }
    // The status kdig reports for a query through the forwarder ("NXDOMAIN", "NOERROR", ...).
    std::string status(const std::string& name, const std::string& type = "A") const {
        const std::string out =
            sandbox->runBesideDaemon({"kdig", "@127.0.0.1", "+timeout=2", "+retry=0", "-t", type, name}).out;
        const size_t at = out.find("status: ");
        return at == std::string::npos ? out : out.substr(at + 8, out.find(';', at) - at - 8);
    }
    std::string connect(int port) const {
        return beside("python3 /tmp/peer.py connect 1.1.1.1 " + std::to_string(port)).out;
    }
    void command(const std::string& id, const std::string& action) const {
        EXPECT_TRUE(sandbox->command(id, action)) << sandbox->daemonOutput();
    }
    bool chromiumLocked() const {
        return fs::exists(sandbox->root() / fs::path(chromiumPolicy).relative_path()) &&
               sandbox->read(chromiumPolicy) == BrowserPolicyFiles::chromiumPolicy;
    }
};

TEST_F(EncryptedDNSTest, BrowserPoliciesStandComeBackAndLeaveWithTheUninstall) {
    sandbox->startDaemon();
    ASSERT_TRUE(
        sandbox->waitForOutput("encrypted DNS locked off by browser policy (Google Chrome, Chromium, Brave, "
                               "Microsoft Edge, Firefox)\n",
                               20))
        << sandbox->daemonOutput();
    // The shipped list reads whole.
    EXPECT_EQ(sandbox->daemonOutput().find("encrypted-dns-endpoints: line(s)"), std::string::npos)
        << sandbox->daemonOutput();
    EXPECT_TRUE(chromiumLocked());
    for (const char* place : {"/etc/opt/chrome/policies/managed", "/etc/brave/policies/managed",
                              "/etc/opt/edge/policies/managed"}) {
        EXPECT_EQ(sandbox->read(fs::path(place) / BrowserPolicyFiles::chromiumFileName),
                  BrowserPolicyFiles::chromiumPolicy)
            << place;
    }
    const std::string merged = sandbox->read(firefoxPolicies);
    EXPECT_TRUE(BrowserPolicyFiles::firefoxLocked(merged)) << merged;
    EXPECT_NE(merged.find("\"DisableTelemetry\": true"), std::string::npos) << merged;

    const std::string report = sandbox->vantryd({"status"}).out;
    EXPECT_NE(report.find("Browser DNS:   "), std::string::npos) << report;
    EXPECT_EQ(report.find("Browser DNS:   not locked"), std::string::npos) << report;
    const CommandResult ctl = sandbox->run({"/opt/vantry/vantryctl", "status"}, "", consoleUserId);
    EXPECT_NE(ctl.out.find("browsers:   "), std::string::npos) << ctl.out << ctl.err;
    EXPECT_EQ(ctl.out.find("browsers:   not locked"), std::string::npos) << ctl.out;

    // Taken away, and turned on again by hand: both back within a minute.
    fs::remove(sandbox->root() / fs::path(chromiumPolicy).relative_path());
    std::string edited = merged;
    const std::string value(BrowserPolicyFiles::firefoxPolicyValue);
    ASSERT_NE(edited.find(value), std::string::npos) << edited;
    edited.replace(edited.find(value), value.size(), "{\"Enabled\": true}");
    sandbox->write(firefoxPolicies, edited);
    ASSERT_TRUE(sandbox->waitFor(
        [&] { return chromiumLocked() && BrowserPolicyFiles::firefoxLocked(sandbox->read(firefoxPolicies)); },
        60))
        << sandbox->daemonOutput();
    EXPECT_TRUE(sandbox->waitForOutput("browser policy against encrypted DNS put back (", 5));
    EXPECT_EQ(sandbox->read(firefoxPolicies), merged);

    // The uninstall: nothing of ours in the browsers' places; the administrator's file as it was.
    command("remove-1", "uninstall");
    ASSERT_TRUE(sandbox->waitForOutput("browser policies against encrypted DNS removed (", 30))
        << sandbox->daemonOutput();
    EXPECT_EQ(sandbox->read(firefoxPolicies), administrators);
    for (const char* created : {"etc/opt", "etc/chromium", "etc/brave"}) {
        EXPECT_FALSE(fs::exists(sandbox->root() / created)) << created;
    }
    EXPECT_FALSE(fs::exists(sandbox->paths().browserPoliciesFile()));
}

TEST_F(EncryptedDNSTest, ServicesGetNoSuchDomainAndTheirEncryptedPortsAreRefusedWhileBlocking) {
    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("block applied (", 20)) << sandbox->daemonOutput();
    // A listed resolver's address inside the sandbox, serving on the encrypted-DNS ports and on
    // plain DNS's; the network's DNS server answers the services' names.
    ASSERT_EQ(beside("ip addr add 1.1.1.1/32 dev lo").exitStatus, 0);
    for (const int port : {443, 853, 53}) {
        sandbox->spawnBesideDaemon({"python3", "/tmp/peer.py", "serve", "1.1.1.1", std::to_string(port)});
    }
    sandbox->spawnBesideDaemon({"dnsmasq", "--keep-in-foreground", "--no-resolv", "--no-hosts",
                                "--listen-address=192.0.2.53", "--bind-interfaces", "--user=root",
                                "--pid-file=", "--address=/dns.google/192.0.2.80"});
    ASSERT_TRUE(sandbox->waitFor([&] { return connect(53) == "connected\n"; }, 10));

    EXPECT_EQ(status("dns.google"), "NXDOMAIN");
    EXPECT_EQ(status("chrome.cloudflare-dns.com", "HTTPS"), "NXDOMAIN");
    EXPECT_EQ(status("_dns.resolver.arpa", "SVCB"), "NXDOMAIN");
    EXPECT_EQ(connect(443), "ECONNREFUSED\n");
    EXPECT_EQ(connect(853), "ECONNREFUSED\n");
    // Never in the hosts file.
    EXPECT_EQ(sandbox->read("/etc/hosts").find("dns.google"), std::string::npos);

    // Nothing blocked during a pause: the services answer and the ports are open.
    command("pause-1", "pause");
    EXPECT_EQ(status("dns.google"), "NOERROR");
    EXPECT_EQ(connect(443), "connected\n");
    command("resume-1", "resume");
    EXPECT_EQ(status("dns.google"), "NXDOMAIN");
    EXPECT_EQ(connect(443), "ECONNREFUSED\n");

    // clean-hosts takes the refusal and the policies away; the next block brings the refusal back.
    const CommandResult cleaned = beside("/opt/vantry/vantryd clean-hosts");
    EXPECT_NE(cleaned.out.find("Browser policies against encrypted DNS removed ("), std::string::npos)
        << cleaned.out << cleaned.err;
    EXPECT_EQ(connect(443), "connected\n");
    EXPECT_FALSE(fs::exists(sandbox->root() / fs::path(chromiumPolicy).relative_path()));
    command("pause-2", "pause");
    command("resume-2", "resume");
    EXPECT_EQ(connect(443), "ECONNREFUSED\n");
    sandbox->signalDaemon(SIGTERM);
    ASSERT_TRUE(sandbox->waitForDaemonExit(20).has_value());
    EXPECT_EQ(sandbox->daemonOutput().find("ERROR"), std::string::npos) << sandbox->daemonOutput();
}

}  // namespace
}  // namespace vantry::e2e
