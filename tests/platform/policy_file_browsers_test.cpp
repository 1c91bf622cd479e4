// The browsers' policy files on a temporary root: our own file in every Chromium-family
// directory and our policy in Firefox's, put in and taken out again without a trace, an
// administrator's content kept byte for byte, and a file that is no policies file left alone.

#include "daemon/platform/linux/policy_file_browsers.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/browser_policy_files.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

using testing::inodeOf;
using testing::modeOf;
using testing::TempRoot;
namespace fs = std::filesystem;

// Reports are compared as ordered lists, so this order is part of what is tested: lock() and
// unlock() must name the browsers in this sequence, and state().browsers[1] is taken to be
// Chromium.
const std::vector<std::string> everyBrowser = {"Google Chrome", "Chromium", "Brave", "Microsoft Edge",
                                               "Firefox"};
// The same order as the first four names above, so index 1 is Chromium's directory and index 2 is
// Brave's.
const std::vector<std::string> chromiumDirectories = {
    "/etc/opt/chrome/policies/managed", "/etc/chromium/policies/managed", "/etc/brave/policies/managed",
    "/etc/opt/edge/policies/managed"};
const char* const firefoxFile = "/etc/firefox/policies/policies.json";

// The members depend on each other in declaration order: paths refers into root, and browsers is
// built from paths.
struct PolicyFileBrowsersTest : ::testing::Test {
    TempRoot root;
    const VantryPaths& paths = root.paths();
    PolicyFileBrowsers browsers{paths};

    void SetUp() override { fs::create_directories(paths.supportDir()); }
    fs::path ours(const std::string& directory) const {
        return paths.under(directory) / BrowserPolicyFiles::chromiumFileName;
    }
    fs::path firefox() const { return paths.under(firefoxFile); }
    // Every path under the root's /etc, for comparing before and after.
    std::vector<std::string> etc() const {
        // Only the paths are collected, not contents or modes. The iterator throws when /etc is
        // missing, so the temporary root has to provide it.
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(paths.under("/etc")))
            found.push_back(entry.path().string());
        // Directory iteration has no defined order; without sorting, two equal trees could compare
        // as different.
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(PolicyFileBrowsersTest, LockedEverywhereAndTakenOutWithoutATrace) {
    // Taken before the first lock, so directories that lock() creates count as traces just as
    // files do.
    const std::vector<std::string> before = etc();

    const BrowserPolicies::Report first = browsers.lock();
    EXPECT_EQ(first.changed, everyBrowser);
    EXPECT_TRUE(first.problems.empty());
    for (const std::string& directory : chromiumDirectories) {
        SCOPED_TRACE(directory);
        EXPECT_EQ(TempRoot::read(ours(directory)), BrowserPolicyFiles::chromiumPolicy);
        // Policy files and their directories are readable by every user, while the record in
        // browserPoliciesFile() below is for its owner alone.
        EXPECT_EQ(modeOf(ours(directory)), 0644u);
        EXPECT_EQ(modeOf(paths.under(directory)), 0755u);
    }
    EXPECT_TRUE(BrowserPolicyFiles::firefoxLocked(TempRoot::read(firefox())));
    EXPECT_EQ(modeOf(paths.browserPoliciesFile()), 0600u);
    for (const BrowserLockState::Browser& browser : browsers.state().browsers) {
        EXPECT_TRUE(browser.locked) << browser.name;
        // This root holds no browser program, so a place is locked whether or not its browser is
        // installed.
        EXPECT_FALSE(browser.installed) << browser.name;
    }

    // In place: nothing is written again.
    const ino_t inode = inodeOf(ours(chromiumDirectories[1]));
    EXPECT_TRUE(browsers.lock().changed.empty());
    // The content alone could not show a needless rewrite; replacing the file with an identical
    // new one would change the inode.
    EXPECT_EQ(inodeOf(ours(chromiumDirectories[1])), inode);

    // Removed or edited: put back.
    fs::remove(ours(chromiumDirectories[2]));
    // Valid JSON with the policy switched the other way: the file's existence is not enough, its
    // value has to be checked.
    root.write(firefox(), "{\"policies\": {\"DNSOverHTTPS\": {\"Enabled\": true}}}");
    // Only the two disturbed places are reported, still in the order of everyBrowser.
    EXPECT_EQ(browsers.lock().changed, (std::vector<std::string>{"Brave", "Firefox"}));
    EXPECT_TRUE(BrowserPolicyFiles::firefoxLocked(TempRoot::read(firefox())));

    const BrowserPolicies::Report last = browsers.unlock();
    EXPECT_EQ(last.changed, everyBrowser);
    EXPECT_TRUE(last.problems.empty());
    // The comparison covers the Firefox file as well, which must go although the test itself wrote
    // its last foreign content.
    EXPECT_EQ(etc(), before);
    EXPECT_FALSE(fs::exists(paths.browserPoliciesFile()));
    EXPECT_TRUE(browsers.unlock().changed.empty());
}

TEST_F(PolicyFileBrowsersTest, AnAdministratorsPlacesKeepWhatIsTheirs) {
    // Chromium is installed, with a policy directory of its package holding a policy of the
    // administrator's; Firefox's file is the administrator's, with a mode of their choosing.
    root.write(paths.under("/usr/lib/chromium/chromium"), "");
    fs::permissions(paths.under("/usr/lib/chromium/chromium"), fs::perms::owner_all);
    const fs::path theirs = root.write(paths.under("/etc/chromium/policies/managed/site.json"),
                                       "{\"HomepageLocation\": \"https://intranet.example/\"}\n");
    const std::string administrators =
        "{\n  \"policies\": {\n    \"DisableTelemetry\": true,\n    \"DNSOverHTTPS\": {\"Enabled\": true, "
        "\"ProviderURL\": \"https://doh.example/dns-query\"}\n  }\n}\n";
    root.write(firefox(), administrators);
    fs::permissions(firefox(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    EXPECT_EQ(browsers.lock().changed, everyBrowser);
    const std::string merged = TempRoot::read(firefox());
    EXPECT_NE(merged.find("\"DisableTelemetry\": true,\n    \"DNSOverHTTPS\": " +
                          std::string(BrowserPolicyFiles::firefoxPolicyValue)),
              std::string::npos)
        << merged;
    EXPECT_EQ(modeOf(firefox()), 0640u);
    const BrowserLockState state = browsers.state();
    EXPECT_TRUE(state.browsers[1].installed);
    EXPECT_EQ(state.description(true),
              "encrypted DNS locked off in Chromium, and in Google Chrome, Brave, Microsoft Edge, Firefox "
              "once installed");

    EXPECT_TRUE(browsers.unlock().problems.empty());
    EXPECT_EQ(TempRoot::read(firefox()), administrators);
    EXPECT_EQ(modeOf(firefox()), 0640u);
    EXPECT_FALSE(fs::exists(ours("/etc/chromium/policies/managed")));
    EXPECT_EQ(TempRoot::read(theirs), "{\"HomepageLocation\": \"https://intranet.example/\"}\n");
    EXPECT_EQ(browsers.state().description(true), "not locked in Chromium");
}

TEST_F(PolicyFileBrowsersTest, AFirefoxFileThatIsNoPoliciesFileIsNeverRewritten) {
    const std::string broken = "{\"policies\": {\"DisableTelemetry\": true,}}\n";
    root.write(firefox(), broken);
    const ino_t inode = inodeOf(firefox());

    const BrowserPolicies::Report locking = browsers.lock();
    EXPECT_EQ(locking.changed,
              (std::vector<std::string>{"Google Chrome", "Chromium", "Brave", "Microsoft Edge"}));
    EXPECT_EQ(locking.problems,
              std::vector<Status>{Status::failure(firefox().string() +
                                                  " is not valid JSON; it is left as it is \u2014 Firefox's "
                                                  "encrypted DNS is not locked off")});
    const BrowserPolicies::Report unlocking = browsers.unlock();
    EXPECT_EQ(unlocking.problems, locking.problems);
    EXPECT_EQ(TempRoot::read(firefox()), broken);
    EXPECT_EQ(inodeOf(firefox()), inode);
}

}  // namespace
}  // namespace vantry
