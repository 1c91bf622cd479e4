/*
 * Checks the per-day statistics record: its JSON form, its test for emptiness and the merging of
 * two records. Decoding is lenient about absent and null keys, except for the day, but strict
 * about types. Encoding writes zero counts and empty maps too. Merging works only within one day,
 * adds the counts and clamps them at the limits of the integer type. Most tests start from a bare
 * record or from one shared filled record and then change what they are about.
 */
#include "core/daily_stats.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/calendar.hpp"

namespace vantry {
namespace {

// Fixed to UTC so that the moments, and the expected text ending in Z, don't depend on the time
// zone of the machine.
const Calendar utc = Calendar::named("UTC");

// Sets all the counts to non-zero values, so one lost in encoding or merging changes the result.
// The device is the same for all filled records; tests that need another overwrite it.
DailyStats filledRecord(std::string day, Moment updatedAt) {
    DailyStats stats(std::move(day), "device", updatedAt);
    stats.blockedConnections = {{"a.com", 2}, {"b.com", 1}};
    stats.tabsClosed = {{"a.com", 4}};
    stats.appsQuit = {{"Game", 3}};
    stats.focusSeconds = 100;
    stats.breakSeconds = 20;
    stats.pausedSeconds = 5;
    stats.postponements = 1;
    stats.postponedMinutes = 10;
    stats.pauses = 2;
    stats.breaksEndedEarly = 1;
    stats.breakSamples = 7;
    stats.breakSamplesOnBlocked = {{"a.com", 3}};
    return stats;
}

TEST(DailyStatsTest, FileWithOnlyDayDecodesWithDefaults) {
    const DailyStats stats = DailyStats::decode(json::parse(R"({"day": "2024-03-05"})"));
    // A default Moment is the epoch, which is why a missing updatedAt encodes as the start of
    // 1970.
    EXPECT_EQ(stats, DailyStats("2024-03-05", "", Moment{}));
    EXPECT_EQ(stats.schemaVersion, 1);
    EXPECT_EQ(formatISO8601(stats.updatedAt), "1970-01-01T00:00:00Z");
    EXPECT_TRUE(stats.isEmpty());
}

TEST(DailyStatsTest, DecodingFailures) {
    // All eight are well-formed JSON, so the error comes from shape or type: the day is missing,
    // null or a number, a count is text, a map is an array, a time has a fraction, or the top
    // level isn't an object.
    const char* documents[] = {
        R"({})",
        R"({"day": null})",
        R"({"day": 20240305})",
        R"({"day": "2024-03-05", "focusSeconds": "12"})",
        R"({"day": "2024-03-05", "blockedConnections": {"a.com": "1"}})",
        R"({"day": "2024-03-05", "appsQuit": ["Game"]})",
        R"({"day": "2024-03-05", "updatedAt": "2024-03-05T10:00:00.500Z"})",
        R"([])",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        EXPECT_THROW(DailyStats::decode(json::parse(document)), json::DecodeError);
    }
}

TEST(DailyStatsTest, NullsCountAsMissingAndUnknownKeysAreIgnored) {
    // Null stands for missing in a string, a number and a map alike. Only the day has no default,
    // as the failures above show.
    const DailyStats stats = DailyStats::decode(json::parse(
        R"({"day": "2024-03-05", "deviceID": null, "focusSeconds": null, "tabsClosed": null, "extra": [1, 2]})"));
    EXPECT_EQ(stats, DailyStats("2024-03-05", "", Moment{}));
}

TEST(DailyStatsTest, FreshRecordEncodesAllSixteenKeys) {
    const json::Json encoded = DailyStats("2024-03-05", "abc", utc.moment(2024, 3, 5, 8, 15, 30)).encode();
    // Compared byte for byte, with keys in byte order: breakSeconds precedes breaksEndedEarly
    // because a capital S sorts before a small one.
    EXPECT_EQ(json::encode(encoded), R"({
  "appsQuit": {},
  "blockedConnections": {},
  "breakSamples": 0,
  "breakSamplesOnBlocked": {},
  "breakSeconds": 0,
  "breaksEndedEarly": 0,
  "day": "2024-03-05",
  "deviceID": "abc",
  "focusSeconds": 0,
  "pausedSeconds": 0,
  "pauses": 0,
  "postponedMinutes": 0,
  "postponements": 0,
  "schemaVersion": 1,
  "tabsClosed": {},
  "updatedAt": "2024-03-05T08:15:30Z"
})");
}

TEST(DailyStatsTest, RoundTripKeepsEveryField) {
    const DailyStats stats = filledRecord("2024-03-05", utc.moment(2024, 3, 5, 23, 0, 0));
    // Goes through text rather than the JSON value alone, so writing and parsing are covered too.
    EXPECT_EQ(DailyStats::decode(json::parse(json::encode(stats.encode()))), stats);
}

TEST(DailyStatsTest, IsEmptyLooksAtEveryCountButPostponedMinutes) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(DailyStats&);
        bool empty;
    };
    // A map makes the record non-empty as soon as it has an entry, even one whose count is 0.
    // Postponed minutes alone don't, and neither do the device or the update time.
    const Case cases[] = {
        {"nothing", [](DailyStats&) {}, true},
        {"postponedMinutes", [](DailyStats& s) { s.postponedMinutes = 5; }, true},
        {"deviceID and updatedAt",
         [](DailyStats& s) {
             s.deviceID = "x";
             s.updatedAt = adding(Moment{}, 99);
         },
         true},
        {"blockedConnections", [](DailyStats& s) { s.blockedConnections["a"] = 0; }, false},
        {"tabsClosed", [](DailyStats& s) { s.tabsClosed["a"] = 1; }, false},
        {"appsQuit", [](DailyStats& s) { s.appsQuit["a"] = 1; }, false},
        {"breakSamplesOnBlocked", [](DailyStats& s) { s.breakSamplesOnBlocked["a"] = 1; }, false},
        {"focusSeconds", [](DailyStats& s) { s.focusSeconds = 1; }, false},
        {"breakSeconds", [](DailyStats& s) { s.breakSeconds = 1; }, false},
        {"pausedSeconds", [](DailyStats& s) { s.pausedSeconds = 1; }, false},
        {"postponements", [](DailyStats& s) { s.postponements = 1; }, false},
        {"pauses", [](DailyStats& s) { s.pauses = 1; }, false},
        {"breaksEndedEarly", [](DailyStats& s) { s.breaksEndedEarly = 1; }, false},
        {"breakSamples", [](DailyStats& s) { s.breakSamples = 1; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record per case, so that one change can't hide the effect of the next.
        DailyStats stats("2024-03-05", "", Moment{});
        c.change(stats);
        EXPECT_EQ(stats.isEmpty(), c.empty);
    }
}

TEST(DailyStatsTest, MergedOfDifferentDaysIsAbsent) {
    // Both records are full of counts and differ only in the day, so the day alone causes the
    // refusal.
    EXPECT_FALSE(
        DailyStats::merged(filledRecord("2024-03-04", Moment{}), filledRecord("2024-03-05", Moment{})));
}

TEST(DailyStatsTest, MergedOfSameDayAddsEverythingAndKeepsLaterUpdate) {
    DailyStats a = filledRecord("2024-03-05", utc.moment(2024, 3, 5, 9, 0, 0));
    DailyStats b = filledRecord("2024-03-05", utc.moment(2024, 3, 5, 18, 0, 0));
    // Version and device now differ between the two, which shows that the sum doesn't take them
    // from the second record.
    b.schemaVersion = 7;
    b.deviceID = "other";
    // Overlaps the first map in one key: b.com becomes 1 + 5 = 6, while a.com and c.com, each on
    // one side only, keep 2 and 1.
    b.blockedConnections = {{"b.com", 5}, {"c.com", 1}};

    const auto sum = DailyStats::merged(a, b);
    // Stops the test here if there is no sum, since the lines below dereference it.
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->schemaVersion, 1);
    EXPECT_EQ(sum->deviceID, "device");
    EXPECT_EQ(sum->blockedConnections, (DailyStats::Counts{{"a.com", 2}, {"b.com", 6}, {"c.com", 1}}));
    EXPECT_EQ(sum->tabsClosed, (DailyStats::Counts{{"a.com", 8}}));
    EXPECT_EQ(sum->appsQuit, (DailyStats::Counts{{"Game", 6}}));
    EXPECT_EQ(sum->breakSamplesOnBlocked, (DailyStats::Counts{{"a.com", 6}}));
    EXPECT_EQ(sum->focusSeconds, 200);
    EXPECT_EQ(sum->breakSeconds, 40);
    EXPECT_EQ(sum->pausedSeconds, 10);
    EXPECT_EQ(sum->postponements, 2);
    EXPECT_EQ(sum->postponedMinutes, 20);
    EXPECT_EQ(sum->pauses, 4);
    EXPECT_EQ(sum->breaksEndedEarly, 2);
    EXPECT_EQ(sum->breakSamples, 14);
    EXPECT_EQ(sum->updatedAt, b.updatedAt);

    // The later moment wins whichever side holds it.
    EXPECT_EQ(DailyStats::merged(b, a)->updatedAt, b.updatedAt);
}

TEST(DailyStatsTest, AddingStopsAtTheEndsOfTheRange) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    DailyStats a("2024-03-05", "", Moment{});
    // One below the limit, so adding 5 would overflow, which is undefined for signed integers. The
    // sum has to stop at the maximum; pauses do the same downwards with min + 1 and -5.
    a.focusSeconds = max - 1;
    a.pauses = min + 1;
    a.blockedConnections = {{"a.com", max}};
    // Copied after the map is set, so both sides hold the maximum for a.com and map counts are
    // shown to clamp as well.
    DailyStats b = a;
    b.focusSeconds = 5;
    b.pauses = -5;
    a.add(b);
    EXPECT_EQ(a.focusSeconds, max);
    EXPECT_EQ(a.pauses, min);
    EXPECT_EQ(a.blockedConnections.at("a.com"), max);
}

}  // namespace
}  // namespace vantry
