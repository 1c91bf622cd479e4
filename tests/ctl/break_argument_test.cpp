// Break windows typed on the command line.

#include "ctl/break_argument.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vantry::ctl {
namespace {

// The text is START-END, then optionally @ with days and = with a name. A window may cross
// midnight, as 22:00-07:00 does, or start and end at the same time.
TEST(BreakArgumentTest, ParsesTimesDaysAndName) {
    struct Case {
        std::string text;
        std::string start, end;
        // Days count from Sunday as 1 to Saturday as 7, so mon-fri gives 2 to 6. Without an @ part
        // this is nullopt, not an empty list.
        std::optional<std::vector<int64_t>> days;
        // The first = starts the name; a later one belongs to it.
        std::optional<std::string> name;
    };
    const std::vector<Case> cases = {
        {"12:00-13:00", "12:00", "13:00", std::nullopt, std::nullopt},
        {"12:00-13:00@mon-fri=Lunch", "12:00", "13:00", std::vector<int64_t>{2, 3, 4, 5, 6}, "Lunch"},
        {"22:00-07:00@Fri,saturday", "22:00", "07:00", std::vector<int64_t>{6, 7}, std::nullopt},
        // A range past Saturday wraps to Sunday; repeated days count once.
        {"09:00-09:30@fri-mon,sun", "09:00", "09:30", std::vector<int64_t>{1, 2, 6, 7}, std::nullopt},
        {"00:00-00:00=All day off = really", "00:00", "00:00", std::nullopt, "All day off = really"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const BreakWindow window = parseBreakArgument(c.text);
        EXPECT_EQ(window.start, c.start);
        EXPECT_EQ(window.end, c.end);
        EXPECT_EQ(window.days, c.days);
        EXPECT_EQ(window.name, c.name);
    }
    // Each window is a new one.
    EXPECT_NE(parseBreakArgument("12:00-13:00").id, parseBreakArgument("12:00-13:00").id);
}

TEST(BreakArgumentTest, RejectsWhatDoesNotParse) {
    // Among these are an hour of 24, an empty entry between commas and a day cut to two letters.
    for (const char* text : {"", "12:00", "12:00-", "24:00-25:00", "12:00-13:00@", "12:00-13:00@mon,,fri",
                             "12:00-13:00@funday", "noon-13:00", "12:00-13:00@mo"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parseBreakArgument(text), std::invalid_argument);
    }
}

}  // namespace
}  // namespace vantry::ctl
