// vantryctl remote without a broker: what it refuses before reaching one.

#include "ctl/remote/remote_subcommand.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "ctl/vantryctl.hpp"
#include "support/temp_root.hpp"

namespace vantry::ctl {
namespace {

TEST(RemoteSubcommandTest, RefusesBadUsageAndAnUnjoinedDevice) {
    testing::TempRoot root;
    // remote.json goes under XDG_CONFIG_HOME: here, a directory of the test's own.
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    const std::string kept = previous ? previous : "";
    ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1);
    struct Case {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string inError;
    };
    const Case cases[] = {
        {{"remote"}, 2, "missing arguments"},
        {{"remote", "frob"}, 2, "unknown remote subcommand \"frob\""},
        {{"remote", "status", "now"}, 2, "remote status takes no further operand"},
        {{"remote", "join"}, 2, "remote join takes the broker's address"},
        {{"remote", "join", "mqtts://broker.example"}, 2, "remote join needs --group NAME"},
        {{"remote", "join", "ftp://broker.example", "--group", "home"},
         2,
         "is not an mqtt:// or mqtts:// address"},
        {{"remote", "join", "mqtts://broker.example", "--group", "home/x"},
         2,
         "the group \"home/x\" may hold only"},
        {{"remote", "join", "mqtts://broker.example", "--group", "home", "--cert", "c.pem"},
         2,
         "--cert and --key go together"},
        {{"remote", "send"}, 2, "remote send takes one action"},
        {{"remote", "send", "unblock"}, 2, "unknown action \"unblock\": one of postponeBreak"},
        {{"remote", "send", "addBlocked"}, 2, "addBlocked needs --site or --app"},
        {{"remote", "send", "pause", "--minutes", "0"}, 2, "--minutes must be a whole number above 0"},
        {{"remote", "send", "update", "--site", "a.example", "--file", "/nonexistent.json"},
         2,
         "cannot read"},
        {{"remote", "send", "resume"}, 1, "this device has joined no group"},
        {{"remote", "status"}, 1, "run vantryctl remote join first"},
        {{"remote", "leave"}, 1, "run vantryctl remote join first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        Context context{root.paths(), in, out, err, [] { return Moment{}; }, Calendar::named("UTC")};
        EXPECT_EQ(runVantryctl(c.arguments, context), c.exitStatus);
        EXPECT_NE(err.str().find(c.inError), std::string::npos) << err.str();
    }
    if (previous) {
        ::setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace vantry::ctl
