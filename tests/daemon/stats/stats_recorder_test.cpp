/*
 * Drives a StatsRecorder against a fake clock and a temporary directory, then through a whole
 * Daemon, and finally checks how the device identifier is made. Calls that count something change
 * the record of a day in memory; a flush or heartbeat writes it as that day's file, and a
 * heartbeat also moves to the next day and prunes old files. Tests therefore compare two views:
 * today() for memory and a fresh read of the file for what was saved. The order of calls matters,
 * since counts are kept per minute and time is credited between one phase tick and the next. Tests
 * that check changes of owner skip themselves unless run as root.
 */
#include "daemon/stats/stats_recorder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>

#include "core/json_coding.hpp"
#include "core/password_hasher.hpp"
#include "core/secret_store.hpp"
#include "core/stats_files.hpp"
#include "core/stored_config.hpp"
#include "daemon/lifecycle/daemon.hpp"
#include "daemon/platform/linux/machine_id_registry.hpp"
#include "support/fake_platform.hpp"
#include "support/log_recorder.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

namespace fs = std::filesystem;
using namespace vantry::testing;
using Phase = PhaseTimeAccumulator::Phase;

// Differs from root's 0, so that an ownership check can tell a file handed to the user from one
// left with root.
constexpr uid_t consoleUser = 4242;
const std::string deviceID(64, 'd');

// What the ownership tests compare: numeric owner and group, the permission bits, and whether the
// entry is a plain file.
struct FileStatus {
    uid_t owner = 0;
    gid_t group = 0;
    unsigned mode = 0;
    bool regular = false;
};

// Uses lstat, so a symbolic link is described itself and not its target; that is how tests see
// that a planted link was replaced by a real file. Any failure, a missing entry included, gives
// nullopt. The mask 07777 drops the file type from the mode, which is why regular is kept apart.
std::optional<FileStatus> statusOf(const fs::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) return std::nullopt;
    return FileStatus{status.st_uid, status.st_gid, status.st_mode & 07777u, S_ISREG(status.st_mode)};
}

bool runningAsRoot() { return ::geteuid() == 0; }

// The recorder asks for the calendar and the console user through callbacks that capture this
// fixture, so a test may change `console` after start() and the recorder sees it on its next call.
// The recorder is declared last and so destroyed first, while the members its callbacks read still
// exist.
struct StatsRecorderTest : ::testing::Test {
    TempRoot root;
    FakeClock clock;
    std::optional<uid_t> console;
    Calendar calendar = Calendar::named("America/New_York");
    LogRecorder logs;
    std::unique_ptr<StatsRecorder> recorder;

    fs::path statsDir() const { return root.paths().statsDir(); }
    fs::path fileOf(std::string_view day) const { return statsDir() / StatsFiles::fileName(day); }

    // The calendar is asked for the whole minute and the seconds are added afterwards, which
    // allows fractions such as the half second after midnight used in a roll-over test.
    Moment local(int year, unsigned month, unsigned day, int hour, int minute, double second = 0) const {
        return adding(calendar.moment(year, month, day, hour, minute, 0), second);
    }

    // A recorder started with the clock at `now`, as the daemon starts one.
    StatsRecorder& start(Moment now) {
        // The clock must be set before the recorder is constructed, because the constructor takes
        // its day from it and loads that day's file. On a second call the new recorder is built
        // before the old one is destroyed, so whatever a restart should find has to be flushed
        // beforehand.
        clock.set(now);
        recorder = std::make_unique<StatsRecorder>(
            root.paths(), clock, [this] { return calendar; }, [this] { return console; },
            [] { return deviceID; });
        return *recorder;
    }

    // The moment of every call is also the clock's, as in the daemon.
    void blocked(const std::string& domain, Moment at) {
        clock.set(at);
        recorder->recordBlockedQueries({{domain, at}});
    }
    // Each call credits the time since the previous call to the phase given in that previous call,
    // so a test needs two calls to see any seconds.
    void phase(Phase phase, Moment at) {
        clock.set(at);
        recorder->recordPhase(phase, at);
    }
    // Stands for the daemon's periodic write: it saves unsaved counts, rolls over to the day of
    // `at` when that has changed, and prunes when pruning is due.
    void heartbeat(Moment at) {
        clock.set(at);
        recorder->flushIfDirty(at);
    }

    // Reads the file anew on each call, independently of the recorder's memory. A missing or
    // unreadable record throws, which fails the test with the day's name instead of dereferencing
    // an empty optional.
    DailyStats onDisk(std::string_view day) const {
        const std::optional<DailyStats> stored = StatsFiles::readDay(statsDir(), day);
        if (!stored) throw std::runtime_error("no statistics file for " + std::string(day));
        return *stored;
    }

    // Sorted because a directory iterator gives no particular order; only the top level is listed.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(statsDir())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    void plantRecord(std::string_view name, const DailyStats& stats) const {
        root.write(statsDir() / name, json::encode(stats.encode()));
    }
};

// ---- Counting ----

TEST_F(StatsRecorderTest, BlockedQueriesCountOncePerSiteAndMinute) {
    start(local(2024, 3, 5, 12, 0, 0));
    recorder->useSites(SiteIndex(std::vector<std::string>{"www.example.com", "news.org"}));
    std::vector<DNSForwarder::BlockedQuery> burst;
    for (int i = 0; i < 50; ++i) {
        // Sub-domains, the bare name and the "www." twin all belong to one site.
        const std::string host = i % 3 == 0   ? "example.com"
                                 : i % 3 == 1 ? "www.example.com"
                                              : "cdn" + std::to_string(i) + ".example.com";
        // All fifty fall in the minute 12:00, so they add one in total: i = 0 is example.com at
        // 12:00:01, i = 1 its www twin at 12:00:02, i = 2 cdn2.example.com at 12:00:03, and so on.
        burst.push_back({host, local(2024, 3, 5, 12, 0, 1 + i)});  // 12:00:01 … 12:00:50
    }
    // Same minute but another site, so it is counted: the limit of one is per site and minute, not
    // per minute.
    burst.push_back({"news.org", local(2024, 3, 5, 12, 0, 55)});
    recorder->recordBlockedQueries(burst);
    EXPECT_EQ(recorder->today().blockedConnections,
              (DailyStats::Counts{{"example.com", 1}, {"news.org", 1}}));
    EXPECT_TRUE(recorder->hasUnsavedChanges());

    // The minute is now 12:01, so both sites may count again and go from 1 to 2.
    blocked("video.example.com", local(2024, 3, 5, 12, 1, 2));
    blocked("news.org", local(2024, 3, 5, 12, 1, 30));
    EXPECT_EQ(recorder->today().blockedConnections,
              (DailyStats::Counts{{"example.com", 2}, {"news.org", 2}}));
}

TEST_F(StatsRecorderTest, UncoveredDomainCountsUnderItselfWithoutWWW) {
    start(local(2024, 3, 5, 12, 0));
    recorder->useSites(SiteIndex(std::vector<std::string>{"example.com"}));
    blocked("www.elsewhere.net", local(2024, 3, 5, 12, 0, 5));
    blocked("elsewhere.net", local(2024, 3, 5, 12, 0, 6));  // the same key in the same minute
    blocked("cdn.other.org", local(2024, 3, 5, 12, 0, 7));
    EXPECT_EQ(recorder->today().blockedConnections,
              (DailyStats::Counts{{"elsewhere.net", 1}, {"cdn.other.org", 1}}));
}

TEST_F(StatsRecorderTest, ADayCountsABoundedNumberOfSites) {
    start(local(2024, 3, 5, 12, 0));
    std::vector<DNSForwarder::BlockedQuery> refused;
    for (size_t i = 0; i < StatsRecorder::maxBlockedSites; ++i) {
        // All share one moment, which loses none of them because each has a name of its own.
        refused.push_back({"site" + std::to_string(i) + ".example", local(2024, 3, 5, 12, 0, 1)});
    }
    recorder->recordBlockedQueries(refused);
    ASSERT_EQ(recorder->today().blockedConnections.size(), StatsRecorder::maxBlockedSites);
    // A new site beyond the bound is not counted; one already counted still is.
    blocked("one-more.example", local(2024, 3, 5, 12, 1, 5));
    // This has to be a later minute than the first batch; within 12:00 the once-a-minute rule
    // alone would have kept the count at 1 and hidden whether the bound still lets known sites
    // through.
    blocked("site7.example", local(2024, 3, 5, 12, 1, 5));
    EXPECT_EQ(recorder->today().blockedConnections.size(), StatsRecorder::maxBlockedSites);
    EXPECT_FALSE(recorder->today().blockedConnections.contains("one-more.example"));
    EXPECT_EQ(recorder->today().blockedConnections.at("site7.example"), 2);
}

// The check for "already counted this minute" ignores case, while the counts themselves are keyed
// by the exact name. The first spelling seen in a minute is therefore the one that gets the count.
TEST_F(StatsRecorderTest, AppNamesDifferingInCaseShareTheMinuteButKeepTheirNames) {
    start(local(2024, 3, 5, 9, 0));
    BlockedApp upper;
    upper.name = "Slack";
    BlockedApp lower;
    lower.name = "slack";
    BlockedApp other;
    other.name = "Ärger";
    BlockedApp otherUpper;
    otherUpper.name = "ÄRGER";

    recorder->recordAppTerminated(upper, local(2024, 3, 5, 9, 0, 1));
    recorder->recordAppTerminated(lower, local(2024, 3, 5, 9, 0, 30));
    // The pair with an umlaut shows that case folding covers more than ASCII; otherwise "ÄRGER" a
    // second later would appear as a second entry.
    recorder->recordAppTerminated(other, local(2024, 3, 5, 9, 0, 31));
    recorder->recordAppTerminated(otherUpper, local(2024, 3, 5, 9, 0, 32));
    EXPECT_EQ(recorder->today().appsQuit, (DailyStats::Counts{{"Slack", 1}, {"Ärger", 1}}));

    // In the new minute the lower-case spelling comes first, so it gets an entry of its own beside
    // "Slack" instead of raising that one to 2.
    recorder->recordAppTerminated(lower, local(2024, 3, 5, 9, 1, 0));
    EXPECT_EQ(recorder->today().appsQuit, (DailyStats::Counts{{"Slack", 1}, {"slack", 1}, {"Ärger", 1}}));
    EXPECT_TRUE(recorder->hasUnsavedChanges());
}

TEST_F(StatsRecorderTest, PhaseTimeIsCreditedToThePhaseOfThePreviousTick) {
    start(local(2024, 3, 5, 10, 0));
    // The first tick has no predecessor and credits nothing. After it, 0 to 2 s goes to focus, 2
    // to 4 s to the break and 4 to 6 s to the pause; the 24 s up to the last tick are too long a
    // gap and are dropped.
    phase(Phase::focus, local(2024, 3, 5, 10, 0, 0));
    phase(Phase::onBreak, local(2024, 3, 5, 10, 0, 2));
    phase(Phase::paused, local(2024, 3, 5, 10, 0, 4));
    phase(Phase::paused, local(2024, 3, 5, 10, 0, 6));
    phase(Phase::focus, local(2024, 3, 5, 10, 0, 30));  // a stall: nothing credited
    EXPECT_EQ(recorder->today().focusSeconds, 2);
    EXPECT_EQ(recorder->today().breakSeconds, 2);
    EXPECT_EQ(recorder->today().pausedSeconds, 2);
}

// ---- Files and days ----

TEST_F(StatsRecorderTest, RestartContinuesTheDaysCounts) {
    start(local(2024, 3, 5, 10, 0));
    blocked("example.com", local(2024, 3, 5, 10, 0, 1));
    phase(Phase::focus, local(2024, 3, 5, 10, 0, 2));
    phase(Phase::focus, local(2024, 3, 5, 10, 0, 4));
    recorder->countPause(local(2024, 3, 5, 10, 0, 5));
    // Without this write the second recorder would find no file and start from zero.
    recorder->flush();
    EXPECT_FALSE(recorder->hasUnsavedChanges());

    // Restarted later the same day.
    start(local(2024, 3, 5, 15, 0));
    EXPECT_EQ(recorder->today().day, "2024-03-05");
    EXPECT_EQ(recorder->today().blockedConnections, (DailyStats::Counts{{"example.com", 1}}));
    EXPECT_EQ(recorder->today().focusSeconds, 2);
    EXPECT_EQ(recorder->today().pauses, 1);
    // Loading the stored record is not itself a change, so a restart alone leaves nothing to
    // write.
    EXPECT_FALSE(recorder->hasUnsavedChanges());

    blocked("example.com", local(2024, 3, 5, 15, 0, 1));
    heartbeat(local(2024, 3, 5, 15, 0, 2));
    const DailyStats stored = onDisk("2024-03-05");
    EXPECT_EQ(stored.blockedConnections, (DailyStats::Counts{{"example.com", 2}}));
    EXPECT_EQ(stored.pauses, 1);
    EXPECT_EQ(stored.deviceID, deviceID);
    // The stamp is the moment of the write, 15:00:02, not that of the last count a second earlier.
    EXPECT_EQ(stored.updatedAt, local(2024, 3, 5, 15, 0, 2));
}

TEST_F(StatsRecorderTest, AnUnusableDayFileIsIgnoredAndReplaced) {
    DailyStats otherDay("2024-03-04", "someone", Moment{});
    // The odd values 999 and 777 are markers: if a bad file were accepted, they would turn up in
    // focusSeconds, which is expected to be 0 below.
    otherDay.focusSeconds = 999;
    DailyStats rightDay("2024-03-05", "someone", Moment{});
    rightDay.focusSeconds = 777;
    // This record is valid and for the right day, so in the link case the only ground for
    // rejecting it is that it is reached through a link.
    const fs::path outside = root.write("elsewhere/record.json", json::encode(rightDay.encode()));

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
    };
    // Each entry puts something different where the day's file belongs. In the "wrong type" case
    // the day is right and the JSON well formed, so one bad field is enough to have the whole
    // record ignored.
    const std::vector<Case> cases = {
        {"another day", [&](const fs::path& file) { root.write(file, json::encode(otherDay.encode())); }},
        {"malformed", [&](const fs::path& file) { root.write(file, "{\"day\": \"2024-03-05\", "); }},
        {"no day", [&](const fs::path& file) { root.write(file, "{\"focusSeconds\": 5}"); }},
        {"wrong type",
         [&](const fs::path& file) { root.write(file, "{\"day\": \"2024-03-05\", \"pauses\": \"2\"}"); }},
        // A link is never read through, even to a good record of the day.
        {"link", [&](const fs::path& file) { fs::create_symlink(outside, file); }},
        {"directory", [&](const fs::path& file) { fs::create_directories(file / "inner"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(statsDir());
        fs::create_directories(statsDir());
        c.plant(fileOf("2024-03-05"));

        start(local(2024, 3, 5, 8, 0));
        // Compares the whole record, so a partly loaded field from the planted file would show as
        // well, not just a wrong day.
        EXPECT_EQ(recorder->today(), DailyStats("2024-03-05", deviceID, local(2024, 3, 5, 8, 0)));

        blocked("example.com", local(2024, 3, 5, 8, 0, 1));
        recorder->flush();
        // The planted directory has an entry inside, so a file cannot be renamed over it. There is
        // then no record to read back, and the remaining checks do not apply.
        if (std::string(c.name) == "directory") {
            // A directory in the way cannot be replaced; the failure is logged.
            EXPECT_EQ(logs.count("ERROR: could not write statistics: ", true), 1u);
            logs.clear();
            continue;
        }
        // For the link case this proves that the link was replaced by a plain file, since statusOf
        // does not follow links.
        ASSERT_TRUE(statusOf(fileOf("2024-03-05"))->regular);
        const DailyStats stored = onDisk("2024-03-05");
        EXPECT_EQ(stored.focusSeconds, 0);
        EXPECT_EQ(stored.blockedConnections, (DailyStats::Counts{{"example.com", 1}}));
    }
    // The target of the link still holds its original bytes: the write neither went through the
    // link nor changed what it pointed to.
    EXPECT_EQ(TempRoot::read(outside), json::encode(rightDay.encode()));
}

TEST_F(StatsRecorderTest, WrittenFileHoldsEverySixteenKeys) {
    start(local(2024, 3, 5, 8, 0));
    blocked("example.com", local(2024, 3, 5, 8, 0, 1));
    heartbeat(local(2024, 3, 5, 8, 0, 2));
    const json::Json stored = json::parseFile(fileOf("2024-03-05"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored.items()) keys.push_back(key);
    // Comparing a list and not a set also fixes the order, which is alphabetical. No
    // allowanceSeconds key is expected, as no allowance time was recorded on this day.
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  "appsQuit", "blockedConnections", "breakSamples", "breakSamplesOnBlocked", "breakSeconds",
                  "breaksEndedEarly", "day", "deviceID", "focusSeconds", "pausedSeconds", "pauses",
                  "postponedMinutes", "postponements", "schemaVersion", "tabsClosed", "updatedAt"}));
    // The file stores UTC: the heartbeat at 08:00:02 in New York, five hours behind in early
    // March, becomes 13:00:02Z.
    EXPECT_EQ(stored["updatedAt"], "2024-03-05T13:00:02Z");
}

TEST_F(StatsRecorderTest, MidnightSplitsTheTickBetweenTheTwoDays) {
    // Without a roll-over in between: the old day's second lands in memory and is
    // written by the roll-over that the new day's second causes.
    start(local(2024, 3, 4, 23, 59, 0));
    phase(Phase::focus, local(2024, 3, 4, 23, 59, 59));
    // Two seconds have passed since 23:59:59, and they are cut at midnight: one is credited to
    // March 4 and one to March 5.
    phase(Phase::focus, local(2024, 3, 5, 0, 0, 1));
    EXPECT_EQ(onDisk("2024-03-04").focusSeconds, 1);
    EXPECT_EQ(recorder->today().day, "2024-03-05");
    EXPECT_EQ(recorder->today().focusSeconds, 1);
    EXPECT_TRUE(recorder->hasUnsavedChanges());
    heartbeat(local(2024, 3, 5, 0, 0, 2));
    EXPECT_EQ(onDisk("2024-03-05").focusSeconds, 1);
}

TEST_F(StatsRecorderTest, OldDaysShareGoesStraightToItsFileAfterTheRollOver) {
    start(local(2024, 3, 4, 23, 59, 0));
    phase(Phase::onBreak, local(2024, 3, 4, 23, 59, 57));
    phase(Phase::onBreak, local(2024, 3, 4, 23, 59, 59));
    // A heartbeat just after midnight has already moved to the new day.
    heartbeat(local(2024, 3, 5, 0, 0, 0.5));
    ASSERT_EQ(recorder->today().day, "2024-03-05");
    EXPECT_EQ(onDisk("2024-03-04").breakSeconds, 2);

    // The span from 23:59:59 to 00:00:01 still owes one second to March 4, whose record has left
    // memory. It is added to the stored file, making 2 + 1 = 3, and the other second goes to
    // today's record without the recorder changing day.
    phase(Phase::onBreak, local(2024, 3, 5, 0, 0, 1));
    EXPECT_EQ(onDisk("2024-03-04").breakSeconds, 3);
    EXPECT_EQ(recorder->today().day, "2024-03-05");
    EXPECT_EQ(recorder->today().breakSeconds, 1);
    EXPECT_TRUE(recorder->hasUnsavedChanges());
}

// An allowance's opening across midnight is the day's it started on, even once the recorder is on
// the next day; one that started today adds to today's record.
TEST_F(StatsRecorderTest, AllowanceTimeGoesToTheDayTheOpeningStartedOn) {
    start(local(2024, 3, 4, 23, 50, 0));
    recorder->recordAllowanceSpent("reddit.com", 300, "2024-03-04", local(2024, 3, 4, 23, 55, 0));
    heartbeat(local(2024, 3, 5, 0, 0, 30));
    ASSERT_EQ(recorder->today().day, "2024-03-05");
    clock.set(local(2024, 3, 5, 0, 10, 0));
    // The moment is on March 5 but the opening began on March 4, so the 1200 s join the 300 s
    // already in that file and make 1500. No heartbeat follows, so the file must be updated by
    // this call itself.
    recorder->recordAllowanceSpent("reddit.com", 1200, "2024-03-04", local(2024, 3, 5, 0, 10, 0));
    // Zero seconds leave no entry: "Steam" is absent from today's expected counts.
    recorder->recordAllowanceSpent("Steam", 0, "2024-03-05", local(2024, 3, 5, 0, 10, 0));
    recorder->recordAllowanceSpent("reddit.com", 60, "2024-03-05", local(2024, 3, 5, 0, 11, 0));
    EXPECT_EQ(onDisk("2024-03-04").allowanceSeconds, (DailyStats::Counts{{"reddit.com", 1500}}));
    EXPECT_EQ(recorder->today().allowanceSeconds, (DailyStats::Counts{{"reddit.com", 60}}));
    EXPECT_TRUE(recorder->hasUnsavedChanges());
}

TEST_F(StatsRecorderTest, QueryStampedBeforeMidnightCountsForItsOwnDay) {
    start(local(2024, 3, 4, 23, 59, 0));
    blocked("example.com", local(2024, 3, 4, 23, 59, 10));
    heartbeat(local(2024, 3, 5, 0, 0, 1));  // writes 03-04, moves to 03-05
    blocked("news.org", local(2024, 3, 5, 0, 0, 1));
    // Drained after midnight, blocked before it.
    clock.set(local(2024, 3, 5, 0, 0, 3));
    // A blocked query is filed by its own stamp, so this one takes the recorder back to March 4,
    // where the stored example.com must be loaded again before late.net is added.
    recorder->recordBlockedQueries({{"late.net", local(2024, 3, 4, 23, 59, 59)}});
    EXPECT_EQ(recorder->today().day, "2024-03-04");
    heartbeat(local(2024, 3, 5, 0, 0, 4));  // writes 03-04 again and moves back
    EXPECT_EQ(onDisk("2024-03-04").blockedConnections,
              (DailyStats::Counts{{"example.com", 1}, {"late.net", 1}}));
    // news.org had been counted but not yet written when the late query moved the recorder back,
    // so this checks that the switch of day does not lose it.
    EXPECT_EQ(onDisk("2024-03-05").blockedConnections, (DailyStats::Counts{{"news.org", 1}}));
    EXPECT_EQ(recorder->today().day, "2024-03-05");
}

TEST_F(StatsRecorderTest, FailedWriteIsLoggedAndTheRecordGoesOutWithTheNextOne) {
    fs::remove_all(statsDir());
    // A plain file where the directory should be makes the write fail even for root, which missing
    // permissions would not.
    root.write(statsDir(), "not a directory");
    start(local(2024, 3, 5, 8, 0));
    blocked("example.com", local(2024, 3, 5, 8, 0, 1));
    recorder->flush();
    EXPECT_EQ(logs.count("ERROR: could not write statistics: ", true), 1u);
    EXPECT_TRUE(recorder->hasUnsavedChanges());  // kept for the next write

    // Only the obstacle is removed and no directory is made, so the next flush has to create it
    // before writing. Its record holds both sites because the failed write kept the first one in
    // memory.
    fs::remove(statsDir());
    blocked("news.org", local(2024, 3, 5, 8, 0, 2));
    recorder->flush();
    EXPECT_FALSE(recorder->hasUnsavedChanges());
    EXPECT_EQ(onDisk("2024-03-05").blockedConnections,
              (DailyStats::Counts{{"example.com", 1}, {"news.org", 1}}));
}

// The day's file belongs to the console user, who may plant any count in it.
TEST_F(StatsRecorderTest, CommandCountersSaturateInsteadOfOverflowing) {
    constexpr int64_t largest = std::numeric_limits<int64_t>::max();
    DailyStats planted("2024-03-05", deviceID, local(2024, 3, 5, 8, 0));
    // With each counter at the largest value, adding even 1 would be signed overflow, which is
    // undefined in C++. The calls below add 1, or 720 in the case of the postponed minutes, and
    // must leave the values where they are.
    planted.pauses = planted.postponements = planted.postponedMinutes = planted.breaksEndedEarly = largest;
    plantRecord("daemon-2024-03-05.json", planted);
    start(local(2024, 3, 5, 9, 0));
    recorder->countPause(local(2024, 3, 5, 9, 0, 1));
    recorder->countPostponement(local(2024, 3, 5, 9, 0, 2), 720);
    recorder->countBreakEndedEarly(local(2024, 3, 5, 9, 0, 3));
    recorder->flush();
    const DailyStats stored = onDisk("2024-03-05");
    EXPECT_EQ(stored.pauses, largest);
    EXPECT_EQ(stored.postponements, largest);
    EXPECT_EQ(stored.postponedMinutes, largest);
    EXPECT_EQ(stored.breaksEndedEarly, largest);
}

// A day whose write failed must survive the roll-over to the next day, whether the
// directory is back by then or only later.
TEST_F(StatsRecorderTest, UnsavedCountsSurviveTheRollOverUntilAWriteSucceeds) {
    for (const bool backBeforeMidnight : {true, false}) {
        SCOPED_TRACE(backBeforeMidnight);
        fs::remove_all(statsDir());
        fs::create_directories(statsDir());
        start(local(2024, 3, 5, 23, 59, 0));
        blocked("example.com", local(2024, 3, 5, 23, 59, 5));
        fs::remove_all(statsDir());
        root.write(statsDir(), "not a directory");
        // This write fails, so March 5 exists only in memory when midnight comes.
        heartbeat(local(2024, 3, 5, 23, 59, 10));
        if (backBeforeMidnight) {
            fs::remove(statsDir());
            // The roll-over is the first write after the directory's place is free again, and it
            // must save the old day before moving on.
            heartbeat(local(2024, 3, 6, 0, 0, 1));
        } else {
            // Here the roll-over cannot write either, so the recorder has to hold March 5 aside
            // while it goes on counting for March 6.
            heartbeat(local(2024, 3, 6, 0, 0, 1));
            blocked("news.org", local(2024, 3, 6, 0, 0, 2));
            heartbeat(local(2024, 3, 6, 0, 0, 3));
            fs::remove(statsDir());
            // Once the obstacle is gone, this one heartbeat must write both days: the one held
            // aside and the current one.
            heartbeat(local(2024, 3, 6, 0, 0, 31));
            EXPECT_EQ(onDisk("2024-03-06").blockedConnections, (DailyStats::Counts{{"news.org", 1}}));
        }
        EXPECT_EQ(onDisk("2024-03-05").blockedConnections, (DailyStats::Counts{{"example.com", 1}}));
        EXPECT_EQ(recorder->today().day, "2024-03-06");
    }
}

TEST_F(StatsRecorderTest, DeleteAllEmptiesTheDirectoryAndStartsAfresh) {
    start(local(2024, 3, 5, 8, 0));
    blocked("example.com", local(2024, 3, 5, 8, 0, 1));
    phase(Phase::focus, local(2024, 3, 5, 8, 0, 2));
    heartbeat(local(2024, 3, 5, 8, 0, 3));
    root.write(statsDir() / "notes.txt", "no date here");
    root.write(statsDir() / "nested" / "deeper" / "daemon-2024-01-01.json", "{}");
    const fs::path outside = root.write("elsewhere/keep.txt", "keep");
    // Deleting must remove this link without descending into the directory it points to, which is
    // what the later check on keep.txt proves.
    fs::create_symlink(outside.parent_path(), statsDir() / "link-to-dir");
    ASSERT_FALSE(entries().empty());

    recorder->deleteAll();
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(fs::is_directory(statsDir()));
    EXPECT_EQ(TempRoot::read(outside), "keep");
    // The fresh record keeps the day and device but is stamped with the clock's time at deletion,
    // 08:00:03.
    EXPECT_EQ(recorder->today(), DailyStats("2024-03-05", deviceID, local(2024, 3, 5, 8, 0, 3)));
    EXPECT_FALSE(recorder->hasUnsavedChanges());
    EXPECT_TRUE(logs.contains("statistics deleted at the user's request"));

    // Nothing is written until something is counted…
    heartbeat(local(2024, 3, 5, 8, 0, 4));
    EXPECT_TRUE(entries().empty());
    // …and counting starts again, in the same minute, with time credited normally.
    blocked("example.com", local(2024, 3, 5, 8, 0, 5));
    phase(Phase::focus, local(2024, 3, 5, 8, 0, 6));
    heartbeat(local(2024, 3, 5, 8, 0, 7));
    EXPECT_EQ(entries(), std::vector<std::string>{"daemon-2024-03-05.json"});
    const DailyStats stored = onDisk("2024-03-05");
    // example.com had already counted in the minute 08:00 before the deletion. It counts again, so
    // deleting also forgets which sites were seen in the current minute.
    EXPECT_EQ(stored.blockedConnections, (DailyStats::Counts{{"example.com", 1}}));
    // The last phase tick survives the deletion: the time from 08:00:02 to 08:00:06 is credited as
    // 4 s.
    EXPECT_EQ(stored.focusSeconds, 4);
}

// ---- Retention and ownership ----

TEST_F(StatsRecorderTest, PruningDeletesExpiredDatedFilesOnceADay) {
    start(local(2024, 6, 1, 12, 0));
    // June 1 is 90 days after March 3, so a file 90 days old stays and one of 91 days, the next
    // below, goes.
    root.write(statsDir() / "daemon-2024-03-03.json", "{}");  // the oldest day kept
    root.write(statsDir() / "daemon-2024-03-02.json", "{}");  // one day too old
    root.write(statsDir() / "export-2023-12-31.csv", "x");    // another prefix, expired
    root.write(statsDir() / "report-2024-05-30.txt", "x");    // another prefix, kept
    root.write(statsDir() / "undated.json", "{}");            // never pruned
    // The date in the name decides, not the type of entry: a dated directory is removed together
    // with what is inside it.
    fs::create_directories(statsDir() / "old-2020-01-01" / "inner");

    heartbeat(local(2024, 6, 1, 12, 0, 2));
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"daemon-2024-03-03.json", "report-2024-05-30.txt", "undated.json"}));

    // Within the next 24 hours nothing is pruned again.
    root.write(statsDir() / "daemon-2024-01-01.json", "{}");
    // Exactly 24 hours after the last pruning, which is still too soon; the heartbeat one second
    // later does prune. By then it is June 2, so March 3 has become 91 days old and goes too.
    heartbeat(local(2024, 6, 2, 12, 0, 2));
    EXPECT_TRUE(fs::exists(fileOf("2024-01-01")));
    EXPECT_TRUE(fs::exists(fileOf("2024-03-03")));
    heartbeat(local(2024, 6, 2, 12, 0, 3));
    EXPECT_FALSE(fs::exists(fileOf("2024-01-01")));
    EXPECT_FALSE(fs::exists(fileOf("2024-03-03")));
}

TEST_F(StatsRecorderTest, FilesAndDirectoryBelongToTheConsoleUser) {
    if (!runningAsRoot()) GTEST_SKIP() << "changing owners needs root";
    struct Case {
        const char* name;
        std::optional<uid_t> console;
        uid_t owner;
    };
    // With nobody at the console, files and directory stay with root, while the modes 0600 and
    // 0700 are the same in both cases.
    const std::vector<Case> cases = {{"console user", consoleUser, consoleUser},
                                     {"nobody at the console", {}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the directory makes the recorder create it, so its owner and mode come from the
        // recorder and not from the test's setup.
        fs::remove_all(statsDir());
        console = c.console;
        start(local(2024, 3, 5, 8, 0));
        blocked("example.com", local(2024, 3, 5, 8, 0, 1));
        recorder->flush();
        const std::optional<FileStatus> file = statusOf(fileOf("2024-03-05"));
        const std::optional<FileStatus> dir = statusOf(statsDir());
        ASSERT_TRUE(file && dir);
        EXPECT_EQ(file->owner, c.owner);
        EXPECT_EQ(file->group, 0u);
        EXPECT_EQ(file->mode, 0600u);
        EXPECT_EQ(dir->owner, c.owner);
        EXPECT_EQ(dir->group, 0u);
        EXPECT_EQ(dir->mode, 0700u);
    }
}

TEST_F(StatsRecorderTest, PruningHandsKeptFilesToTheConsoleUser) {
    if (!runningAsRoot()) GTEST_SKIP() << "changing owners needs root";
    start(local(2024, 6, 1, 12, 0));
    root.write(statsDir() / "daemon-2024-05-01.json", "{}");
    root.write(statsDir() / "other-2024-05-02.json", "{}");
    root.write(statsDir() / "undated.json", "{}");
    for (const char* name : {"daemon-2024-05-01.json", "other-2024-05-02.json", "undated.json"}) {
        ::chmod((statsDir() / name).c_str(), 0644);
    }
    // Set after the recorder was started and the files were written: the console user is looked up
    // when the pruning runs, not remembered from the start.
    console = consoleUser;
    heartbeat(local(2024, 6, 1, 12, 0, 2));
    for (const char* name : {"daemon-2024-05-01.json", "other-2024-05-02.json"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(statusOf(statsDir() / name)->owner, consoleUser);
        EXPECT_EQ(statusOf(statsDir() / name)->mode, 0600u);
    }
    // A name without a date is outside what pruning handles, so it is neither deleted nor handed
    // over and keeps the 0644 set above.
    EXPECT_EQ(statusOf(statsDir() / "undated.json")->owner, 0u);
    EXPECT_EQ(statusOf(statsDir() / "undated.json")->mode, 0644u);
}

// The directory is the console user's, so that user can plant any entry in it.
// Root must never change, through such an entry, a file outside the directory.
TEST_F(StatsRecorderTest, PlantedLinksNeverReachFilesOutsideTheDirectory) {
    if (!runningAsRoot()) GTEST_SKIP() << "the ownership changes under test need root";
    console = consoleUser;
    // Its mode 0640 and owner root differ from the 0600 and console user that the recorder gives
    // its files, so a change made through a link would be visible.
    const fs::path target = root.write("etc/precious", "root's own\n");
    ::chmod(target.c_str(), 0640);
    const fs::path hardTarget = root.write("etc/precious-too", "also root's\n");
    ::chmod(hardTarget.c_str(), 0640);
    // Checks owner, group, mode and content together, since a followed link could alter the
    // attributes without touching the bytes. A failed ASSERT here leaves only this lambda, and the
    // test goes on.
    const auto unchanged = [&](const fs::path& file, const std::string& content) {
        SCOPED_TRACE(file.string());
        const std::optional<FileStatus> status = statusOf(file);
        ASSERT_TRUE(status && status->regular);
        EXPECT_EQ(status->owner, 0u);
        EXPECT_EQ(status->group, 0u);
        EXPECT_EQ(status->mode, 0640u);
        EXPECT_EQ(TempRoot::read(file), content);
    };

    fs::create_directories(statsDir());
    // Today's file, a kept day, an expired day and the temporary-name pattern.
    const std::vector<std::string> linkNames = {
        "daemon-2024-06-01.json", "daemon-2024-05-30.json", "daemon-2024-01-01.json",
        ".daemon-2024-06-01.json.tmp-0000000000000000", ".daemon-2024-06-01.json.tmp-ffffffffffffffff"};
    for (const std::string& name : linkNames) fs::create_symlink(target, statsDir() / name);
    // A dated name that leads to a directory, to show that pruning does not change the directory
    // at the far end.
    fs::create_symlink(target.parent_path(), statsDir() / "daemon-2024-05-29.json");
    // A second name of a file elsewhere (root may make one; the user could where hard links are not
    // protected).
    ASSERT_EQ(::link(hardTarget.c_str(), (statsDir() / "daemon-2024-05-28.json").c_str()), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, so a recorder that opened
    // this kept entry in the plain way would hang the test.
    ASSERT_EQ(::mkfifo((statsDir() / "daemon-2024-05-27.json").c_str(), 0644), 0);

    // Start (reading today's name), write over the link there, then prune.
    start(local(2024, 6, 1, 12, 0));
    blocked("example.com", local(2024, 6, 1, 12, 0, 1));
    heartbeat(local(2024, 6, 1, 12, 0, 2));
    unchanged(target, "root's own\n");
    // A hard link shares the inode of the file outside, so changing owner or mode through the name
    // in the directory would change that file too. Refusing to follow symbolic links does not help
    // here.
    unchanged(hardTarget, "also root's\n");
    const std::optional<FileStatus> written = statusOf(fileOf("2024-06-01"));
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->regular);
    EXPECT_EQ(written->owner, consoleUser);
    EXPECT_EQ(onDisk("2024-06-01").blockedConnections, (DailyStats::Counts{{"example.com", 1}}));
    // symlink_status looks at the link itself; a plain exists would follow a link to its target,
    // which is still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fileOf("2024-01-01"))));       // the expired link itself went
    EXPECT_EQ(statusOf(statsDir() / "daemon-2024-05-27.json")->mode, 0644u);  // the FIFO was left alone

    // Delete everything.
    recorder->deleteAll();
    EXPECT_TRUE(entries().empty());
    unchanged(target, "root's own\n");
    unchanged(hardTarget, "also root's\n");
    // This file sits in the directory that a planted link pointed to, so a deletion that followed
    // the link would have taken it.
    EXPECT_TRUE(fs::exists(target.parent_path() / "hosts"));
}

// ---- In the daemon ----

// The tick credits the phase, the process blocker reports terminations, the
// heartbeat writes the day's file and a stall is credited to nothing.
TEST(StatsWiringTest, TicksTerminationsAndHeartbeatsReachTheFile) {
    TempRoot root;
    FakePlatform fakes;
    LogRecorder logs;
    const VantryPaths& paths = root.paths();
    StoredConfig config = StoredConfig::empty();
    config.passwordConfigured = true;
    config.blocklist = {"example.com"};
    BlockedApp game;
    game.name = "Game";
    config.appBlocklist = {game};
    fs::create_directories(paths.supportDir());
    SecretStore::write(PasswordHasher::makeRecord("correct horse", 1000), paths.secretFile());
    FileAttributes readable;
    readable.mode = 0644;
    config.write(paths.configFile(), readable);
    fakes.consoleUser->uid = consoleUser;
    fakes.processTable->processes = {{321, "/Applications/Game.app/Contents/MacOS/Game"}};
    fakes.appIdentity->own(321);

    Subsystems parts(paths, fakes.platform(), DaemonSettings{"127.0.0.1", 0, "America/New_York"});
    Daemon daemon(parts);
    daemon.prepare();
    // Uses the same time zone as the daemon's settings, since the day in the file name is the
    // local one.
    const std::string day = Calendar::named("America/New_York").dayKey(fakes.clock->now());
    const auto stored = [&] { return StatsFiles::readDay(paths.statsDir(), day); };

    // The first tick terminates the application and writes the heartbeat at once.
    daemon.loopOnce();
    // Without this the fake process would still be listed on the next tick and could be terminated
    // again.
    fakes.processTable->processes.clear();
    ASSERT_TRUE(stored().has_value()) << "no statistics file after the first heartbeat";
    EXPECT_EQ(stored()->appsQuit, (DailyStats::Counts{{"Game", 1}}));
    // The first tick has no earlier one to measure from, so the file exists but holds no focus
    // time yet.
    EXPECT_EQ(stored()->focusSeconds, 0);
    if (runningAsRoot()) {
        EXPECT_EQ(statusOf(paths.statsDir() / StatsFiles::fileName(day))->owner, consoleUser);
    }

    // Fifteen ticks later the next heartbeat writes 30 seconds of focus.
    for (int i = 0; i < 14; ++i) daemon.loopOnce();
    // Fourteen ticks have been credited in memory only. The file still shows the first heartbeat,
    // and the fifteenth tick brings the total to 15 × 2 = 30 s and writes it.
    EXPECT_EQ(stored()->focusSeconds, 0);
    daemon.loopOnce();
    EXPECT_EQ(stored()->focusSeconds, 30);

    // A stall of two minutes: the resume heartbeat runs at once and credits none of it.
    fakes.clock->advance(120);
    daemon.loopOnce();
    // Read from memory, so the result does not depend on when a heartbeat next writes. The tick
    // after the stall adds nothing but becomes the new starting point, and the one after it
    // credits the usual 2 s.
    EXPECT_EQ(parts.stats.today().focusSeconds, 30);
    daemon.loopOnce();
    EXPECT_EQ(parts.stats.today().focusSeconds, 32);
}

// ---- The machine identifier on this platform ----

TEST(DeviceIdentitySourceTest, MachineIdOrAKeptFallback) {
    TempRoot root;
    const VantryPaths& paths = root.paths();
    // Builds a new registry on each call, as a restart would, so an identifier that stays the same
    // must have come from the files.
    const auto identifier = [&] {
        MachineIdRegistry registry(paths.machineIdFile(), paths.deviceFallbackFile());
        return DeviceIdentity::make(deviceIdentitySource(registry));
    };

    root.write(paths.machineIdFile(), "0123456789abcdef0123456789abcdef\n");
    // The newline at the end of the machine id file is not part of what is digested.
    EXPECT_EQ(identifier(), DeviceIdentity::digest("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(fs::exists(paths.deviceFallbackFile()));

    // Without a machine id, and before the daemon made its directories (the
    // identifier is first needed while the daemon is being constructed).
    fs::remove(paths.machineIdFile());
    ASSERT_FALSE(fs::exists(paths.supportDir()));
    const std::string first = identifier();
    EXPECT_EQ(first.size(), 64u);
    ASSERT_TRUE(fs::exists(paths.deviceFallbackFile()));
    EXPECT_EQ(modeOf(paths.deviceFallbackFile()), 0600u);
    EXPECT_EQ(identifier(), first);  // the next start finds it
    const std::string kept = TempRoot::read(paths.deviceFallbackFile());
    // The file keeps the undigested value on its first line, and the identifier is the digest of
    // that line, so changing either the stored text or the digest would change the device's
    // identity.
    EXPECT_EQ(first, DeviceIdentity::digest(kept.substr(0, kept.find('\n'))));
}

TEST(DeviceIdentitySourceTest, FakeRegistryFeedsTheFallbackBack) {
    FakeDeviceRegistry registry;
    // With no hardware identifier the source has to make a fallback and hand it to the registry;
    // the second call must read that one back and not make another.
    registry.hardware.reset();
    const std::string first = DeviceIdentity::make(deviceIdentitySource(registry));
    ASSERT_TRUE(registry.fallback.has_value());
    EXPECT_EQ(DeviceIdentity::make(deviceIdentitySource(registry)), first);
    EXPECT_EQ(first, DeviceIdentity::digest(*registry.fallback));
}

}  // namespace
}  // namespace vantry
