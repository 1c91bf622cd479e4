// A real browser told by its user to use encrypted DNS: Debian's Chromium, headless, in secure
// DNS-over-HTTPS mode with a DoH server of the test's own. Without the daemon a name under a
// blocked site that the hosts block does not list opens through that server (the escape, shown);
// with the daemon running, its policy keeps Chromium's encrypted DNS off, the server is never
// asked, the blocked page does not load and an unblocked one does.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/stored_config.hpp"
#include "e2e/chromium.hpp"
#include "e2e/sandbox.hpp"

namespace vantry::e2e {
namespace {

namespace fs = std::filesystem;

// Under the blocked site, but not one of the names the hosts block lists.
const std::string blockedPage = "http://deep.sub.video.example/";
const std::string unblockedPage = "http://news.example/";

// What browse.sh printed for one page.
std::string pageOf(const std::string& out, const std::string& url) {
    const size_t start = out.find("=== " + url + "\n");
    if (start == std::string::npos) return {};
    const size_t end = out.find("\n=== ", start + 1);
    return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool loaded(const std::string& out, const std::string& url) {
    // The web server's page, as Chromium shows a text document.
    return pageOf(out, url).find(">page\n</pre>") != std::string::npos;
}

std::string asked(const std::string& out) {
    const size_t start = out.find("=== asked\n");
    return start == std::string::npos ? "(no list)" : out.substr(start + 10);
}

struct BrowserTest : SandboxTest {
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) return;
        if (const std::optional<std::string> why = installChromium(*sandbox)) GTEST_SKIP() << *why;
        const fs::path root = sandbox->root();
        const fs::path browser = root / "tmp/browser";
        fs::create_directories(browser);
        for (const auto& [from, to] : {std::pair{"tests/e2e/browse.sh", "browse.sh"},
                                       std::pair{"tests/e2e/doh_server.py", "doh_server.py"},
                                       std::pair{"tests/e2e/connection_cut_peer.py", "peer.py"}}) {
            fs::copy_file(fs::path(VANTRY_SOURCE_DIR) / from, browser / to);
        }
        const std::string certificate =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=10.53.0.1 "
            "-addext subjectAltName=IP:10.53.0.1 -keyout '" +
            (browser / "key.pem").string() + "' -out '" + (browser / "cert.pem").string() +
            "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(certificate.c_str()), 0);

        // The unblocked site is in the hosts file; every other lookup of the system goes to the
        // local forwarder.
        sandbox->write("/etc/hosts", "127.0.0.1\tlocalhost\n203.0.113.10\tnews.example\n");
        sandbox->write("/etc/resolv.conf", "nameserver 127.0.0.1\n");
        StoredConfig config = StoredConfig::empty();
        config.blocklist = {"video.example"};
        sandbox->configure(config);
    }
};

TEST_F(BrowserTest, EncryptedDNSChosenInTheBrowserDoesNotOpenABlockedSiteWhileTheDaemonRuns) {
    // Without the daemon: the blocked site's sub-domain opens through the browser's own DoH server.
    const CommandResult escape = sandbox->run({"/bin/sh", "/tmp/browser/browse.sh", blockedPage});
    ASSERT_TRUE(loaded(escape.out, blockedPage)) << escape.out << escape.err;
    EXPECT_NE(asked(escape.out).find("deep.sub.video.example\n"), std::string::npos) << escape.out;

    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("encrypted DNS locked off by browser policy (", 20))
        << sandbox->daemonOutput();
    ASSERT_TRUE(sandbox->waitForOutput("block applied (", 20)) << sandbox->daemonOutput();
    const CommandResult held =
        sandbox->runBesideDaemon({"/bin/sh", "/tmp/browser/browse.sh", blockedPage, unblockedPage}, 120);
    EXPECT_FALSE(loaded(held.out, blockedPage)) << held.out;
    EXPECT_TRUE(loaded(held.out, unblockedPage)) << held.out << held.err;
    EXPECT_EQ(asked(held.out), "") << held.out;
}

}  // namespace
}  // namespace vantry::e2e
