// Breaking prose into lines for the help.

#include "ctl/text_format.hpp"

#include <gtest/gtest.h>

namespace vantry::ctl {
namespace {

TEST(WrappedLinesTest, BreaksAtSpacesWithinTheWidth) {
    struct Case {
        std::string text;
        size_t width;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"", 10, {}},
        {"   ", 10, {}},
        {"one two three", 13, {"one two three"}},  // exactly the width
        {"one two three", 12, {"one two", "three"}},
        {"  one   two  ", 7, {"one two"}},                      // runs of spaces collapse
        {"a verylongword b", 5, {"a", "verylongword", "b"}},    // never cut
        {"Mon–Fri — all day", 7, {"Mon–Fri", "— all", "day"}},  // characters, not bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.width));
        EXPECT_EQ(wrappedLines(c.text, c.width), c.lines);
    }
}

}  // namespace
}  // namespace vantry::ctl
