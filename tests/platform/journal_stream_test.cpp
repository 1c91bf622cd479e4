#include "daemon/base/linux/journal_stream.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

TEST(JournalStreamTest, TheVariableNamesOneFile) {
    const struct Case {
        const char* variable;
        bool names;
    } cases[] = {
        {"8:1234", true},  {"8:1235", false},   {"9:1234", false},  {"8:1234 ", false},
        {"8:", false},     {":1234", false},    {"8-1234", false},  {"", false},
        {"x:1234", false}, {"8:1234:5", false}, {"08:01234", true}, {"-8:1234", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        EXPECT_EQ(JournalStream::names(c.variable, 8, 1234), c.names);
    }
}

TEST(JournalStreamTest, EachLineCarriesItsPriority) {
    EXPECT_EQ(JournalStream::line(LogPriority::error, "[2025-03-04T08:15:30Z] ERROR writing config: x\n"),
              "<3>[2025-03-04T08:15:30Z] ERROR writing config: x\n");
    EXPECT_EQ(JournalStream::line(LogPriority::warning, "[t] WARNING: y\n"), "<4>[t] WARNING: y\n");
    EXPECT_EQ(JournalStream::line(LogPriority::info, "[t] block applied (1 hostnames)\n"),
              "<6>[t] block applied (1 hostnames)\n");
}

}  // namespace
}  // namespace vantry
