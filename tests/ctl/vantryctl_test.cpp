// vantryctl's command line over a temporary root with no daemon: exit statuses
// and messages that need no answer.

#include "ctl/vantryctl.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/temp_root.hpp"

namespace vantry::ctl {
namespace {

namespace fs = std::filesystem;

struct VantryctlTest : ::testing::Test {
    testing::TempRoot root;
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;

    int run(const std::vector<std::string>& arguments) {
        out.str("");
        err.str("");
        Context context{root.paths(), in, out, err, [] { return Moment{}; }, Calendar::named("UTC")};
        return runVantryctl(arguments, context);
    }
};

TEST_F(VantryctlTest, UsageHelpAndCompletion) {
    struct Case {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string inOutput;  // in standard output on success, in standard error otherwise
    };
    const std::vector<Case> cases = {
        {{"pause", "--help"}, 0, "usage: vantryctl pause [--password-stdin] MINUTES\n"},
        {{"report", "-h"}, 0, "usage: vantryctl report [options] today|week|month\n"},
        // report and templates never wait for the daemon.
        {{"report", "today", "--timeout", "3"}, 2, "vantryctl report: unknown option --timeout\nusage:"},
        {{"status", "--timeout", "0"}, 2, "--timeout must be a whole number above 0"},
        {{"add", "--app"}, 2, "--app needs a value"},
        {{"notifications", "--help"}, 0, "usage: vantryctl notifications on|off\n"},
        {{"notifications", "quiet"}, 2, "notifications are on or off, not \"quiet\""},
        {{"browser-dns", "--help"}, 0, "usage: vantryctl browser-dns [--password-stdin] on|off\n"},
        {{"browser-dns", "maybe"}, 2, "browser-dns is on or off, not \"maybe\""},
        {{"use", "--help"}, 0, "usage: vantryctl use [--end] SITE|APP [MINUTES]\n"},
        {{"use", "reddit.com", "0"}, 2, "MINUTES must be a whole number above 0, not \"0\""},
        {{"use", "--end", "reddit.com", "5"}, 2, "--end takes no MINUTES"},
        {{"allowance", "reddit.com"}, 2, "usage: vantryctl allowance"},
        {{"allowance", "192.0.2.1", "20"}, 2, "\"192.0.2.1\" is not a host name"},
        {{"allowance", "reddit.com", "ten"}, 2, "MINUTES must be a whole number above 0, not \"ten\""},
        {{"--completion", "bash"}, 0, "complete -F _vantryctl vantryctl\n"},
        {{"--completion", "tcsh"}, 2, "--completion takes one shell: bash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(run(c.arguments), c.exitStatus);
        const std::string output = c.exitStatus == 0 ? out.str() : err.str();
        EXPECT_NE(output.find(c.inOutput), std::string::npos) << output;
    }
}

// Too large for the daemon to read: refused at once rather than waited out.
TEST_F(VantryctlTest, AnAddTooLargeForOneCommandFileFailsWithoutBeingSent) {
    fs::create_directories(root.paths().inboxDir());
    std::vector<std::string> arguments = {"add", "--timeout", "1"};
    for (int index = 0; index < 2500; ++index)
        arguments.push_back("site-" + std::to_string(index) + ".example.com");
    EXPECT_EQ(run(arguments), 1);
    EXPECT_NE(err.str().find("vantryctl: the command would be a file of "), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("add the others with further vantryctl add commands"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(root.paths().inboxDir()));
}

}  // namespace
}  // namespace vantry::ctl
