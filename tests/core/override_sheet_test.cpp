/*
 * Exercises a list of break changes in which each entry belongs to one window id and one day, and
 * holds a delay in minutes and an optional end. addDelay and endOccurrence update the entry for
 * their key or add one, prune removes old days, and encode, decode, write and load carry the list
 * through JSON. Order in the list matters, because updates go to the first match and equality
 * compares position by position. Zones enter only through the Calendar given to dayKey and prune;
 * the other operations take the day as a finished string.
 */
#include "core/override_sheet.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <system_error>
#include <unordered_set>

#include "support/temp_root.hpp"

namespace vantry {
namespace {

using testing::TempRoot;

// Fixed ids, because the encoding test spells out their upper-case text; changing one here means
// changing the expected string there.
const Uuid windowA = *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
const Uuid windowB = *Uuid::parse("7C9E6679-7425-40DE-944B-E07FC1F90AE7");

// Builds an instant from UTC wall-clock fields, so the expected times do not depend on the
// machine's zone.
Moment utc(int year, unsigned month, unsigned day, int hour, int minute, int second = 0) {
    return Calendar::named("Etc/UTC").moment(year, month, day, hour, minute, second);
}

TEST(OverrideSheetTest, DayKey) {
    const Calendar utcCalendar = Calendar::named("Etc/UTC");
    // Tokyo is nine hours ahead of UTC, so 20:00 UTC on the 5th is already 05:00 on the 6th.
    const Calendar tokyo = Calendar::named("Asia/Tokyo");
    const Calendar newYork = Calendar::named("America/New_York");
    EXPECT_EQ(OverrideSheet::dayKey(utc(2024, 3, 5, 12, 0), utcCalendar), "2024-03-05");
    // The day is the calendar's local day, not UTC's.
    EXPECT_EQ(OverrideSheet::dayKey(utc(2024, 3, 5, 20, 0), tokyo), "2024-03-06");
    // Early March is before the change to summer time, so New York is five hours behind and 03:00
    // UTC is 22:00 on the 4th.
    EXPECT_EQ(OverrideSheet::dayKey(utc(2024, 3, 5, 3, 0), newYork), "2024-03-04");
    // Month and day are padded to two digits, which keeps the keys at one width.
    EXPECT_EQ(OverrideSheet::dayKey(utcCalendar.moment(1970, 1, 1, 0, 0), utcCalendar), "1970-01-01");
}

TEST(OverrideSheetTest, AddDelayAccumulatesPerOccurrence) {
    OverrideSheet sheet;
    sheet.addDelay(10, windowA, "2024-03-05");
    sheet.addDelay(5, windowA, "2024-03-05");
    sheet.addDelay(7, windowA, "2024-03-06");
    sheet.addDelay(3, windowB, "2024-03-05");
    // Only the two calls with the same window and the same day merge, giving 10 + 5 = 15. The
    // others open entries of their own, in the order their keys first appeared.
    const std::vector<BreakOverride> expected = {
        {windowA, "2024-03-05", 15, std::nullopt},
        {windowA, "2024-03-06", 7, std::nullopt},
        {windowB, "2024-03-05", 3, std::nullopt},
    };
    EXPECT_EQ(sheet.overrides, expected);
}

TEST(OverrideSheetTest, AddDelaySaturatesAtTheRangeEnds) {
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    // Each entry starts one step from its bound. A plain sum with 720 would overflow a signed
    // integer, which is undefined in C++, so addDelay has to stop at the bound in either
    // direction.
    OverrideSheet sheet{
        {{windowA, "2024-03-05", max - 1, std::nullopt}, {windowB, "2024-03-05", min + 1, std::nullopt}}};
    sheet.addDelay(720, windowA, "2024-03-05");
    sheet.addDelay(-720, windowB, "2024-03-05");
    EXPECT_EQ(sheet.overrides[0].delayMinutes, max);
    EXPECT_EQ(sheet.overrides[1].delayMinutes, min);
    // Coming back from the bound works as ordinary arithmetic.
    sheet.addDelay(-5, windowA, "2024-03-05");
    // The 719 minutes cut off at the upper bound are not remembered; if they were, this would
    // still read max.
    EXPECT_EQ(sheet.overrides[0].delayMinutes, max - 5);
}

TEST(OverrideSheetTest, EndOccurrenceOnlyMovesEarlier) {
    OverrideSheet sheet;
    // With no end stored, the first call sets one. Later calls can only lower it, so 12:30 is
    // ignored and 11:00 is taken.
    sheet.endOccurrence(windowA, "2024-03-05", utc(2024, 3, 5, 12, 0));
    sheet.endOccurrence(windowA, "2024-03-05", utc(2024, 3, 5, 12, 30));
    ASSERT_EQ(sheet.overrides.size(), 1u);
    EXPECT_EQ(sheet.overrides[0].endedAt, utc(2024, 3, 5, 12, 0));
    sheet.endOccurrence(windowA, "2024-03-05", utc(2024, 3, 5, 11, 0));
    EXPECT_EQ(sheet.overrides[0].endedAt, utc(2024, 3, 5, 11, 0));
    // An entry created by an end alone starts with a delay of zero.
    EXPECT_EQ(sheet.overrides[0].delayMinutes, 0);
}

TEST(OverrideSheetTest, DelayAndEndShareOneEntry) {
    OverrideSheet delayedFirst;
    delayedFirst.addDelay(10, windowA, "2024-03-05");
    delayedFirst.endOccurrence(windowA, "2024-03-05", utc(2024, 3, 5, 12, 20));
    EXPECT_EQ(delayedFirst.overrides,
              (std::vector<BreakOverride>{{windowA, "2024-03-05", 10, utc(2024, 3, 5, 12, 20)}}));

    OverrideSheet endedFirst;
    endedFirst.endOccurrence(windowA, "2024-03-05", utc(2024, 3, 5, 12, 20));
    endedFirst.addDelay(10, windowA, "2024-03-05");
    // Each call changes only its own field, so either order leads to the same single entry.
    EXPECT_EQ(endedFirst.overrides, delayedFirst.overrides);
}

TEST(OverrideSheetTest, OperationsUpdateTheFirstOfSeveralEntries) {
    // A hand-written file may hold two entries for one occurrence; only the first changes.
    OverrideSheet sheet{{{windowA, "2024-03-05", 1, std::nullopt}, {windowA, "2024-03-05", 2, std::nullopt}}};
    sheet.addDelay(10, windowA, "2024-03-05");
    sheet.endOccurrence(windowA, "2024-03-05", utc(2024, 3, 5, 9, 0));
    // The first entry takes both changes, 1 + 10 = 11 and the end, while its duplicate is neither
    // merged nor removed.
    EXPECT_EQ(sheet.overrides, (std::vector<BreakOverride>{{windowA, "2024-03-05", 11, utc(2024, 3, 5, 9, 0)},
                                                           {windowA, "2024-03-05", 2, std::nullopt}}));
}

TEST(OverrideSheetTest, PruneKeepsThePreviousDayAndLater) {
    const Calendar calendar = Calendar::named("Etc/UTC");
    OverrideSheet sheet{{
        {windowA, "2024-03-05", 1, std::nullopt},
        {windowA, "2024-03-03", 2, std::nullopt},
        {windowB, "2024-03-04", 3, std::nullopt},
        {windowB, "2023-12-31", 4, std::nullopt},
        {windowA, "2024-03-09", 5, std::nullopt},
    }};
    // On the 5th the previous day is the 4th, so the entries for the 3rd and for December go.
    // Future days such as the 9th stay, and the survivors keep their order.
    sheet.prune(utc(2024, 3, 5, 0, 30), calendar);
    EXPECT_EQ(sheet.overrides, (std::vector<BreakOverride>{{windowA, "2024-03-05", 1, std::nullopt},
                                                           {windowB, "2024-03-04", 3, std::nullopt},
                                                           {windowA, "2024-03-09", 5, std::nullopt}}));

    // The cutoff is taken in the calendar's zone: 00:30 UTC on the 5th is still the 4th in New York.
    OverrideSheet zoned{{{windowA, "2024-03-03", 1, std::nullopt}, {windowA, "2024-03-02", 2, std::nullopt}}};
    // With the 4th as the current day, the 3rd is the previous day and stays. A cutoff taken in
    // UTC would be the 4th and would remove both entries.
    zoned.prune(utc(2024, 3, 5, 0, 30), Calendar::named("America/New_York"));
    EXPECT_EQ(zoned.overrides, (std::vector<BreakOverride>{{windowA, "2024-03-03", 1, std::nullopt}}));
}

TEST(OverrideSheetTest, PruneLeavesTheSheetWhenNoCutoffExists) {
    OverrideSheet sheet{{{windowA, "0001-01-01", 1, std::nullopt}}};
    const OverrideSheet before = sheet;
    // One day before Moment::min() lies below the type's range, so no previous day can be worked
    // out. The sheet must then stay whole instead of losing entries to a wrapped date.
    sheet.prune(Moment::min(), Calendar::named("Etc/UTC"));
    EXPECT_EQ(sheet, before);
}

TEST(OverrideSheetTest, Decoding) {
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        std::string text;
        std::optional<size_t> entries;  // absent: decoding fails
    };
    // A missing or null list means an empty sheet, but a list that is present is read strictly.
    // Each entry needs windowID, dayKey and delayMinutes in the right type; endedAt may be absent
    // or null, and an unknown member such as note is ignored. One bad element, like the 7 after a
    // good entry, fails the whole sheet, so no partial list is returned.
    const Case cases[] = {
        {R"({})", 0},
        {R"({"overrides": null})", 0},
        {R"({"overrides": []})", 0},
        {R"({"overrides": [{"windowID": ")" + id + R"(", "dayKey": "2024-03-05", "delayMinutes": 5}]})", 1},
        {R"({"overrides": [{"windowID": ")" + id +
             R"(", "dayKey": "2024-03-05", "delayMinutes": 5, "endedAt": null, "note": "x"}]})",
         1},
        {R"({"overrides": [{"dayKey": "2024-03-05", "delayMinutes": 5}]})", std::nullopt},
        {R"({"overrides": [{"windowID": ")" + id + R"(", "delayMinutes": 5}]})", std::nullopt},
        {R"({"overrides": [{"windowID": ")" + id + R"(", "dayKey": "2024-03-05"}]})", std::nullopt},
        {R"({"overrides": [{"windowID": ")" + id + R"(", "dayKey": "2024-03-05", "delayMinutes": null}]})",
         std::nullopt},
        {R"({"overrides": [{"windowID": ")" + id + R"(", "dayKey": "2024-03-05", "delayMinutes": "5"}]})",
         std::nullopt},
        {R"({"overrides": [{"windowID": ")" + id + R"(", "dayKey": 20240305, "delayMinutes": 5}]})",
         std::nullopt},
        {R"({"overrides": [{"windowID": "nope", "dayKey": "2024-03-05", "delayMinutes": 5}]})", std::nullopt},
        {R"({"overrides": [{"windowID": ")" + id +
             R"(", "dayKey": "2024-03-05", "delayMinutes": 5, "endedAt": "2024-03-05T12:00:00.500Z"}]})",
         std::nullopt},
        {R"({"overrides": [{"windowID": ")" + id +
             R"(", "dayKey": "2024-03-05", "delayMinutes": 5, "endedAt": 1709640000}]})",
         std::nullopt},
        {R"({"overrides": [{"windowID": ")" + id + R"(", "dayKey": "2024-03-05", "delayMinutes": 5}, 7]})",
         std::nullopt},
        {R"({"overrides": {}})", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Parsing stands outside the throw check, so every row must be valid JSON and a
        // DecodeError can only satisfy the test when it comes from decode.
        const json::Json value = json::parse(c.text);
        if (!c.entries) {
            EXPECT_THROW(OverrideSheet::decode(value), json::DecodeError);
        } else {
            EXPECT_EQ(OverrideSheet::decode(value).overrides.size(), *c.entries);
        }
    }
}

TEST(OverrideSheetTest, EncodingFileShapeAndRoundTrip) {
    const OverrideSheet sheet{{
        {windowA, "2024-03-05", 15, std::nullopt},
        {windowB, "2024-03-05", 0, utc(2024, 3, 5, 12, 15)},
    }};
    // An absent end is left out instead of written as null, while a delay of 0 is still written
    // because decoding requires that member.
    EXPECT_EQ(json::encode(sheet.encode()),
              "{\n"
              "  \"overrides\": [\n"
              "    {\n"
              "      \"dayKey\": \"2024-03-05\",\n"
              "      \"delayMinutes\": 15,\n"
              "      \"windowID\": \"0F8FAD5B-D9CB-469F-A165-70867728950E\"\n"
              "    },\n"
              "    {\n"
              "      \"dayKey\": \"2024-03-05\",\n"
              "      \"delayMinutes\": 0,\n"
              "      \"endedAt\": \"2024-03-05T12:15:00Z\",\n"
              "      \"windowID\": \"7C9E6679-7425-40DE-944B-E07FC1F90AE7\"\n"
              "    }\n"
              "  ]\n"
              "}");
    // The round trip is exact because the end is a whole second; the written form has no place for
    // a fraction.
    EXPECT_EQ(OverrideSheet::decode(sheet.encode()), sheet);

    // Lower-case ids read back as the same id.
    const OverrideSheet lower = OverrideSheet::decode(json::parse(
        R"({"overrides": [{"windowID": "7c9e6679-7425-40de-944b-e07fc1f90ae7", "dayKey": "d", "delayMinutes": -3}]})"));
    EXPECT_EQ(lower.overrides[0].windowID, windowB);
    // Decoding checks types, not meaning: a negative delay is kept, and the day key d in the same
    // entry is accepted although it is no date.
    EXPECT_EQ(lower.overrides[0].delayMinutes, -3);
}

TEST(OverrideSheetTest, EqualityAndHashingOverAllFields) {
    const BreakOverride entry{windowA, "2024-03-05", 15, utc(2024, 3, 5, 12, 0)};
    // Four copies with one field changed in each, so a comparison that skipped a field would fail
    // for exactly one of them.
    std::vector<BreakOverride> variants(4, entry);
    variants[0].windowID = windowB;
    variants[1].dayKey = "2024-03-06";
    variants[2].delayMinutes = 16;
    variants[3].endedAt.reset();
    for (const BreakOverride& variant : variants) EXPECT_NE(variant, entry);
    BreakOverride copy = entry;
    EXPECT_EQ(copy, entry);
    // Equal entries must hash alike, or an unordered_set could hold the same entry twice.
    EXPECT_EQ(std::hash<BreakOverride>{}(copy), std::hash<BreakOverride>{}(entry));
    std::unordered_set<BreakOverride> set(variants.begin(), variants.end());
    set.insert(entry);
    set.insert(copy);
    // The four variants and entry make five; copy equals entry and adds nothing.
    EXPECT_EQ(set.size(), 5u);
    // Sheets compare their lists in order.
    EXPECT_NE((OverrideSheet{{entry, variants[0]}}), (OverrideSheet{{variants[0], entry}}));
}

TEST(OverrideSheetTest, WriteAndLoad) {
    TempRoot root;
    const auto file = root.path() / "overrides.json";
    const OverrideSheet sheet{{{windowA, "2024-03-05", 15, utc(2024, 3, 5, 12, 15)}}};
    sheet.write(file);
    EXPECT_EQ(OverrideSheet::load(file), sheet);
    // The owner may write the file and everyone may read it.
    EXPECT_EQ(testing::modeOf(file), 0644u);
    // A missing file is an error and not an empty sheet, so a caller can tell it from a file that
    // holds an empty object, as below.
    EXPECT_THROW(OverrideSheet::load(root.path() / "missing.json"), std::system_error);
    root.write("empty.json", "{}");
    EXPECT_TRUE(OverrideSheet::load(root.path() / "empty.json").overrides.empty());
}

}  // namespace
}  // namespace vantry
