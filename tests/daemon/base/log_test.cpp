#include "daemon/base/log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "daemon/base/log_priority.hpp"
#include "daemon/base/user_event_log.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

namespace fs = std::filesystem;
using testing::TempRoot;

TEST(LogTest, ALinesTextGivesItsPriority) {
    const struct Case {
        const char* message;
        LogPriority priority;
    } cases[] = {
        {"ERROR writing config: No space left on device", LogPriority::error},
        {"ERROR: DNS routing: systemd-resolved refused the routes", LogPriority::error},
        {"WARNING: /etc/resolver/example.com exists and is not managed by Vantry", LogPriority::warning},
        {"WARNINGS are not a word of ours", LogPriority::warning},
        {"block applied (12 hostnames)", LogPriority::info},
        {"error in lower case is no error line", LogPriority::info},
        {" ERROR after a space", LogPriority::info},
        {"", LogPriority::info},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(logPriority(c.message), c.priority);
    }
}

TEST(LogTest, OnlyWhatWasDoneToTheUserIsTheirs) {
    const struct Case {
        const char* message;
        bool concerns;
    } cases[] = {
        {"block applied (12 hostnames)", true},
        {"block lifted (break \u201cLunch\u201d)", true},
        {"terminated Steam (pid 4242) \u2014 app is blocked right now", true},
        {"force-quit Steam (pid 4242) after 5 s", true},
        {"blocking paused for 15 min (until 2025-03-04 08:30:00 +0000)", true},
        {"pause expired \u2014 blocking resumed", true},
        {"refusing to block protected application Finder", true},
        {"setup refused: missing or wrong setup token", true},
        {"uninstall refused: not configured and no valid setup token", true},
        {"setup token issued to console user 4242", false},
        {"DNS forwarder listening on 127.0.0.1:53", false},
        {"ERROR writing config: Permission denied", false},
        {"inbox: dropping cmd-x.json (owned by root)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(UserEventLog::concernsTheUser(c.message), c.concerns);
    }
}

class UserEventLogTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(root.paths().logDir()); }
    TempRoot root;
    std::optional<uid_t> console = 4242;
    UserEventLog events{root.paths(), [this] { return console; }};
};

TEST_F(UserEventLogTest, LinesGoToTheConsoleUsersOwnFile) {
    events.append("[2025-03-04T08:00:00Z] block applied (1 hostnames)\n");
    console = 4343;
    events.append("[2025-03-04T08:01:00Z] block lifted (paused)\n");
    console.reset();
    events.append("[2025-03-04T08:02:00Z] block applied (1 hostnames)\n");

    const fs::path first = root.paths().userLogFile(4242);
    EXPECT_EQ(TempRoot::read(first), "[2025-03-04T08:00:00Z] block applied (1 hostnames)\n");
    EXPECT_EQ(TempRoot::read(root.paths().userLogFile(4343)),
              "[2025-03-04T08:01:00Z] block lifted (paused)\n");
    struct stat status {};
    ASSERT_EQ(::stat(first.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4242u);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(root.paths().logDir()), fs::directory_iterator()), 2);
}

TEST_F(UserEventLogTest, AFullFileMakesWayForAFreshOne) {
    const std::string line = std::string(999, 'x') + "\n";
    const fs::path file = root.paths().userLogFile(4242);
    do {
        events.append(line);
    } while (fs::file_size(file) + line.size() <= UserEventLog::maximumBytes);
    EXPECT_FALSE(fs::exists(root.paths().previousUserLogFile(4242)));
    const uintmax_t full = fs::file_size(file);
    events.append(line);
    EXPECT_EQ(TempRoot::read(file), line);
    EXPECT_EQ(fs::file_size(root.paths().previousUserLogFile(4242)), full);
}

TEST_F(UserEventLogTest, ALinkOrAnotherUsersFileAtTheNameIsNeverWritten) {
    const fs::path outside = root.write("/etc/shadow-standin", "root:x\n");
    fs::create_symlink(outside, root.paths().userLogFile(4242));
    events.append("[2025-03-04T08:00:00Z] block applied (1 hostnames)\n");
    EXPECT_EQ(TempRoot::read(outside), "root:x\n");

    const fs::path theirs = root.write(root.paths().userLogFile(4343), "their line\n");
    ASSERT_EQ(::chown(theirs.c_str(), 4444, 4444), 0);
    console = 4343;
    events.append("[2025-03-04T08:00:00Z] block applied (1 hostnames)\n");
    EXPECT_EQ(TempRoot::read(theirs), "their line\n");
}

}  // namespace
}  // namespace vantry
