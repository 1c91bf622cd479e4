// Blocked applications in the real daemon: a program inside a listed bundle is
// terminated, one that ignores SIGTERM is force-quit, protected ones are untouched.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "core/password_hasher.hpp"
#include "core/secret_store.hpp"
#include "core/stored_config.hpp"
#include "e2e/sandbox.hpp"

namespace vantry::e2e {
namespace {

namespace fs = std::filesystem;

using ProcessBlockerTest = SandboxTest;

BlockedApp app(const std::string& name) {
    BlockedApp blocked;
    blocked.name = name;
    return blocked;
}

bool running(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

TEST_F(ProcessBlockerTest, BlockedBundlesAreTerminatedAndProtectedOnesLeftAlone) {
    const std::vector<std::pair<std::string, std::string>> bundles = {
        {"Blockme", "/Applications/Blockme.app/Contents/MacOS/Blockme"},
        {"Stubborn", "/Applications/Stubborn.app/Contents/MacOS/Stubborn"},
        {"Finder", "/Applications/Finder.app/Contents/MacOS/Finder"},                  // a protected name
        {"Tool", "/System/Library/CoreServices/Tool.app/Contents/MacOS/Tool"},          // a protected place
    };
    for (const auto& [name, path] : bundles) {
        fs::create_directories((sandbox->root() / fs::path(path).relative_path()).parent_path());
        fs::copy_file("/bin/sleep", sandbox->root() / fs::path(path).relative_path());
    }
    StoredConfig config = StoredConfig::empty();
    config.passwordConfigured = true;
    for (const auto& [name, path] : bundles) config.appBlocklist.push_back(app(name));
    const VantryPaths& paths = sandbox->paths();
    fs::create_directories(paths.supportDir());
    SecretStore::write(PasswordHasher::makeRecord("correct horse", 1000), paths.secretFile());
    config.write(paths.configFile(), {.mode = 0644});

    sandbox->startDaemon();
    ASSERT_TRUE(sandbox->waitForOutput("vantryd 1.5.1 starting", 20));
    const pid_t blockme = sandbox->spawnBesideDaemon({bundles[0].second, "600"});
    // An ignored signal stays ignored across exec: this program never sees SIGTERM.
    const pid_t stubborn =
        sandbox->spawnBesideDaemon({"/bin/sh", "-c", "trap '' TERM; exec " + bundles[1].second + " 600"});
    const pid_t finder = sandbox->spawnBesideDaemon({bundles[2].second, "600"});
    const pid_t tool = sandbox->spawnBesideDaemon({bundles[3].second, "600"});

    EXPECT_TRUE(sandbox->waitForOutput("terminated Blockme (pid ", 20)) << sandbox->daemonOutput();
    EXPECT_TRUE(sandbox->waitForOutput("terminated Stubborn (pid ", 20)) << sandbox->daemonOutput();
    EXPECT_TRUE(sandbox->waitForOutput(") \u2014 ignored SIGTERM", 30)) << sandbox->daemonOutput();
    EXPECT_NE(sandbox->daemonOutput().find("force-quit Stubborn (pid "), std::string::npos);
    EXPECT_TRUE(sandbox->waitFor([&] { return !running(blockme) && !running(stubborn); }, 10));

    const std::string output = sandbox->daemonOutput();
    EXPECT_EQ(output.find("Finder (pid"), std::string::npos) << output;
    EXPECT_EQ(output.find("Tool (pid"), std::string::npos) << output;
    EXPECT_TRUE(running(finder));
    EXPECT_TRUE(running(tool));
    for (pid_t pid : {finder, tool}) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace
}  // namespace vantry::e2e
