// Parsing a subcommand's options and positional arguments.

#include "ctl/arguments.hpp"

#include <gtest/gtest.h>

namespace vantry::ctl {
namespace {

// An empty second field marks an option that takes no value. The final true lets "site" be given
// more than once; the others leave it out and are refused when repeated.
const std::vector<OptionDefinition> options = {{"site", "DOMAIN", "a site", true},
                                               {"focus-name", "NAME", "a name"},
                                               {"purge", "", "delete more"},
                                               {"help", "", "show this help"}};

TEST(ArgumentsTest, OptionsValuesAndPositionals) {
    // Covers both ways to pass a value, as the next argument and after "=", and the short form
    // "-h" for help.
    const Arguments parsed = Arguments::parse({"a.example", "--site", "b.example", "--site=c.example",
                                               "--purge", "--focus-name=", "-h", "--", "--purge"},
                                              options);
    EXPECT_EQ(parsed.values("site"), (std::vector<std::string>{"b.example", "c.example"}));
    // For a repeated option, value gives the last one, c.example, while values keeps them in the
    // order given.
    EXPECT_EQ(parsed.value("site"), std::optional<std::string>("c.example"));
    EXPECT_EQ(parsed.value("focus-name"), std::optional<std::string>(""));  // given, and empty
    EXPECT_TRUE(parsed.has("purge"));
    EXPECT_TRUE(parsed.has("help"));
    // Asking for a name that was not defined is allowed and answers false.
    EXPECT_FALSE(parsed.has("json"));
    // After "--" everything is positional, even what looks like an option.
    EXPECT_EQ(parsed.positional(), (std::vector<std::string>{"a.example", "--purge"}));
}

TEST(ArgumentsTest, BadUsageIsRefused) {
    // In order: two unknown options, a missing value at the end of the line, a value for an option
    // that takes none, and two repeats of options that may be given once.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"-x"},
        {"--site"},
        {"--purge=yes"},
        {"--purge", "--purge"},
        {"--focus-name", "a", "--focus-name", "b"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        EXPECT_THROW(Arguments::parse(arguments, options), UsageError);
    }
    // Only what is defined: "-h" too.
    EXPECT_THROW(Arguments::parse({"-h"}, {{"purge", "", "delete more"}}), UsageError);
}

}  // namespace
}  // namespace vantry::ctl
