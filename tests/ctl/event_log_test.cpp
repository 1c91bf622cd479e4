#include "ctl/event_log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "ctl/vantryctl.hpp"
#include "support/temp_root.hpp"

namespace vantry::ctl {
namespace {

const Moment now = *parseISO8601("2025-03-04T12:00:00Z");

TEST(EventLogTest, SinceNamesAMoment) {
    const Calendar calendar = Calendar::named("Europe/Berlin");
    const struct Case {
        const char* text;
        std::optional<const char*> moment;
    } cases[] = {
        {"30m", "2025-03-04T11:30:00Z"},
        {"2h", "2025-03-04T10:00:00Z"},
        {"7d", "2025-02-25T12:00:00Z"},
        {"0m", "2025-03-04T12:00:00Z"},
        {"today", "2025-03-03T23:00:00Z"},
        {"2025-03-01", "2025-02-28T23:00:00Z"},
        {"2025-03-04T08:00:00Z", "2025-03-04T08:00:00Z"},
        {"2025-03-04T08:00:00+01:00", "2025-03-04T07:00:00Z"},
        {"2h ", std::nullopt},
        {"-2h", std::nullopt},
        {"2w", std::nullopt},
        {"h", std::nullopt},
        {"", std::nullopt},
        {"2025-13-01", std::nullopt},
        {"2025-3-01x", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Moment> since = EventLog::since(c.text, now, calendar);
        ASSERT_EQ(since.has_value(), c.moment.has_value());
        if (since) {
            EXPECT_EQ(formatISO8601(*since), *c.moment);
        }
    }
}

TEST(EventLogTest, LinesComeInOrderFromTheMomentGiven) {
    const std::vector<std::string> texts = {
        "[2025-03-04T08:00:00Z] block applied (3 hostnames)\n[2025-03-04T09:00:00Z] pause expired\n",
        "[2025-03-04T10:00:00Z] terminated Steam\nno stamp at all\n[not a time] x\n[2025-03-04T11:00:00Z] "
        "cut",
    };
    EXPECT_EQ(EventLog::lines(texts, std::nullopt),
              (std::vector<std::string>{"[2025-03-04T08:00:00Z] block applied (3 hostnames)",
                                        "[2025-03-04T09:00:00Z] pause expired",
                                        "[2025-03-04T10:00:00Z] terminated Steam"}));
    EXPECT_EQ(EventLog::lines(texts, *parseISO8601("2025-03-04T09:00:00Z")),
              (std::vector<std::string>{"[2025-03-04T09:00:00Z] pause expired",
                                        "[2025-03-04T10:00:00Z] terminated Steam"}));
    EXPECT_TRUE(EventLog::lines({}, std::nullopt).empty());
}

TEST(EventLogTest, TheSubcommandReadsTheCallersFiles) {
    testing::TempRoot root;
    root.write(root.paths().previousUserLogFile(::getuid()),
               "[2025-03-04T08:00:00Z] block applied (1 hostnames)\n");
    root.write(root.paths().userLogFile(::getuid()), "[2025-03-04T11:00:00Z] pause expired\n");
    root.write(root.paths().userLogFile(::getuid() + 1), "[2025-03-04T11:30:00Z] someone else's\n");
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    Context context{root.paths(), in, out, err, [] { return now; }, Calendar::named("UTC")};
    EXPECT_EQ(runVantryctl({"log"}, context), 0);
    EXPECT_EQ(out.str(),
              "[2025-03-04T08:00:00Z] block applied (1 hostnames)\n[2025-03-04T11:00:00Z] pause expired\n");
    out.str("");
    EXPECT_EQ(runVantryctl({"log", "--since", "2h", "--json"}, context), 0);
    EXPECT_EQ(json::parse(out.str()), json::parse(R"({"lines": ["[2025-03-04T11:00:00Z] pause expired"]})"));
    EXPECT_EQ(runVantryctl({"log", "--since", "soon"}, context), 2);
    EXPECT_NE(err.str().find("--since takes 30m"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace vantry::ctl
