// vantryctl indicator on|off: the user's own autostart entry for the panel indicator.

#include "ctl/indicator_command.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "core/atomic_file.hpp"
#include "core/json_coding.hpp"
#include "ctl/vantryctl.hpp"
#include "support/temp_root.hpp"

namespace vantry::ctl {
namespace {

namespace fs = std::filesystem;

struct IndicatorCommandTest : ::testing::Test {
    testing::TempRoot root;
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;

    void SetUp() override { ::setenv("XDG_CONFIG_HOME", (root.path() / "config").c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    int run(const std::vector<std::string>& arguments) {
        Context context{root.paths(), in, out, err, [] { return Moment{}; }, Calendar::named("UTC")};
        return runVantryctl(arguments, context);
    }
};

TEST_F(IndicatorCommandTest, OffHidesTheEntryAndOnShowsItAgain) {
    const fs::path entry = root.path() / "config/autostart/vantry-indicator.desktop";
    ASSERT_EQ(run({"indicator", "off"}), 0) << err.str();
    EXPECT_NE(readFile(entry).find("\nHidden=true\n"), std::string::npos);
    EXPECT_NE(out.str().find("no longer starts with your session"), std::string::npos);

    ASSERT_EQ(run({"indicator", "on"}), 0) << err.str();
    const std::string on = readFile(entry);
    EXPECT_EQ(on.find("Hidden"), std::string::npos);
    EXPECT_NE(on.find("\nExec=vantry-indicator\n"), std::string::npos);

    out.str("");
    ASSERT_EQ(run({"indicator", "off", "--json"}), 0) << err.str();
    EXPECT_EQ(json::parse(out.str()),
              json::parse(R"({"startsWithSession": false, "entry": ")" + entry.string() + "\"}"));

    EXPECT_EQ(run({"indicator", "maybe"}), 2);
    EXPECT_NE(err.str().find("the indicator is on or off, not \"maybe\""), std::string::npos);
}

}  // namespace
}  // namespace vantry::ctl
