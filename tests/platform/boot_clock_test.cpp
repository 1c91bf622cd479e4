/*
 * Tests how the boot id is read and how the boot clock runs, first on made-up text and a temporary
 * proc tree, then on the real /proc. The directory is handed to the clock's constructor, which
 * lets the same code serve both.
 */
#include "daemon/platform/linux/boot_clock.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include "support/temp_root.hpp"

namespace vantry {
namespace {

TEST(BootClockTest, BootIDIsTheUUIDOfTheKernelsFile) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Letters come out in upper case and one final newline is accepted. Anything else that is not
    // a full UUID, even a second newline, gives an empty id.
    const Case cases[] = {
        {"166e90a5-c4f5-4261-9281-d9a7573bb5d4\n", "166E90A5-C4F5-4261-9281-D9A7573BB5D4"},
        {"166E90A5-C4F5-4261-9281-D9A7573BB5D4", "166E90A5-C4F5-4261-9281-D9A7573BB5D4"},
        {"", ""},
        {"\n", ""},
        {"166e90a5-c4f5-4261-9281\n", ""},
        {"166e90a5-c4f5-4261-9281-d9a7573bb5d4\n\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LinuxBootClock::parseBootID(c.text), c.expected);
    }

    testing::TempRoot root;
    EXPECT_EQ(LinuxBootClock(root.path() / "proc").bootID(), "");
    root.write("proc/sys/kernel/random/boot_id", "166e90a5-c4f5-4261-9281-d9a7573bb5d4\n");
    EXPECT_EQ(LinuxBootClock(root.path() / "proc").bootID(), "166E90A5-C4F5-4261-9281-D9A7573BB5D4");
}

TEST(BootClockTest, ThisMachinesBootClockRunsAndItsBootHasAnID) {
    const LinuxBootClock clock("/proc");
    struct timespec monotonic {};
    ASSERT_EQ(::clock_gettime(CLOCK_MONOTONIC, &monotonic), 0);
    // Read after the monotonic clock, so it cannot be behind it.
    const double first = clock.sinceBoot().count();
    // Time since boot counts what the monotonic clock counts, and any sleep on top.
    EXPECT_GE(first, double(monotonic.tv_sec));
    struct timespec pause {
        0, 2'000'000
    };
    ::nanosleep(&pause, nullptr);
    EXPECT_GT(clock.sinceBoot().count(), first);
    const std::string id = clock.bootID();
    if (id.empty()) GTEST_SKIP() << "no readable /proc/sys/kernel/random/boot_id here";
    // 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(clock.bootID(), id);
}

}  // namespace
}  // namespace vantry
