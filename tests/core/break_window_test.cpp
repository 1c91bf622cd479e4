/*
 * Checks a break window whose start and end are kept as text and interpreted only when asked.
 * Decoding lets unparseable times through, so they surface later as a missing duration and a false
 * isValid(). The tests go from the minute parser to duration, label and weekdays, then to the JSON
 * form and to equality, which depends on the id as well as on the times.
 */
#include "core/break_window.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vantry {
namespace {

// Keeps the object's own iteration order, so comparing the result checks both which keys exist and
// that they come out alphabetically.
std::vector<std::string> keysOf(const json::Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Leaves id, name and days at their defaults. The default id differs from one BreakWindow to the
// next, so two calls with the same times give unequal windows.
BreakWindow window(std::string start, std::string end) {
    BreakWindow result;
    result.start = std::move(start);
    result.end = std::move(end);
    return result;
}

// The text is split at colons, empty pieces are dropped, and exactly two numbers must remain:
// "::12:::30::" leaves 12 and 30, while "1:2:3" leaves three and fails. The result is hour * 60 +
// minute, so 9:05 is 9 * 60 + 5 = 545.
TEST(BreakWindowTest, MinutesFromText) {
    struct Case {
        std::string text;
        std::optional<int> minutes;
    };
    // Each number may carry one sign and leading zeros, and its value must then lie in 0 to 23 for
    // hours or 0 to 59 for minutes. That is why "-0:00" passes and "-1:00" does not. Spaces are
    // not trimmed, and numbers too large for 64 bits give nullopt instead of wrapping round.
    const Case cases[] = {
        {"9:05", 545},
        {"09:05", 545},
        {"0009:0005", 545},
        {"00:00", 0},
        {"23:59", 1439},
        {"12::30", 750},
        {":12:30:", 750},
        {"::12:::30::", 750},
        {"+09:+05", 545},
        {"-0:00", 0},
        {"24:00", std::nullopt},
        {"12:60", std::nullopt},
        {"-1:00", std::nullopt},
        {"12:-5", std::nullopt},
        {"7", std::nullopt},
        {"1:2:3", std::nullopt},
        {"", std::nullopt},
        {"::", std::nullopt},
        {" 9:05", std::nullopt},
        {"9:05 ", std::nullopt},
        {"9:0a", std::nullopt},
        {"+:30", std::nullopt},
        {"+-9:30", std::nullopt},
        {"9.5:00", std::nullopt},
        {"0x9:00", std::nullopt},
        {"\xd9\xa9:05", std::nullopt},  // a non-ASCII digit
        // Parses as a 64-bit integer but is no hour.
        {"9223372036854775807:00", std::nullopt},
        {"-9223372036854775808:00", std::nullopt},
        // Does not fit 64 bits at all.
        {"99999999999999999999:00", std::nullopt},
        {"12:-9223372036854775809", std::nullopt},
    };
    for (const Case& c : cases) {
        // The quotes make empty texts and outer spaces visible in a failure message.
        SCOPED_TRACE("text \"" + c.text + "\"");
        EXPECT_EQ(BreakWindow::minutes(c.text), c.minutes);
    }
}

TEST(BreakWindowTest, DurationAndValidity) {
    struct Case {
        std::string start, end;
        std::optional<int> duration;
    };
    // An end that is not later than the start belongs to the next day: 22:00 is 1320 and 06:00 is
    // 360, so the length is 360 - 1320 + 1440 = 480. Equal times mean a full day of 1440 minutes,
    // so a valid window is never 0 minutes long.
    const Case cases[] = {
        {"22:00", "06:00", 480},         {"08:00", "08:00", 1440}, {"08:00", "09:30", 90},
        {"23:59", "00:00", 1},           {"00:00", "23:59", 1439}, {"08:00", "09:3x", std::nullopt},
        {"noon", "13:00", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start + "-" + c.end);
        const BreakWindow w = window(c.start, c.end);
        EXPECT_EQ(w.durationMinutes(), c.duration);
        // Validity means just that both times parse; no combination of two readable times is
        // refused.
        EXPECT_EQ(w.isValid(), c.duration.has_value());
    }
}

TEST(BreakWindowTest, DisplayNameTrimsSpacesAndTabsOnly) {
    struct Case {
        std::optional<std::string> name;
        std::string shown;
    };
    // A name that is absent or blank after trimming falls back to "Break". A line break is not
    // trimmed, so "\n" counts as a name and is shown as it is.
    const Case cases[] = {
        {std::nullopt, "Break"},
        {"", "Break"},
        {"   ", "Break"},
        {" \t ", "Break"},
        {" \tLunch\t ", "Lunch"},
        {"Tea time", "Tea time"},
        {"\n", "\n"},
        {" \nWalk ", "\nWalk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.value_or("(absent)"));
        BreakWindow w = window("09:00", "10:00");
        w.name = c.name;
        EXPECT_EQ(w.displayName(), c.shown);
    }
}

TEST(BreakWindowTest, AppliesOnWeekday) {
    BreakWindow weekdays = window("09:00", "10:00");
    weekdays.days = std::vector<int64_t>{2, 3, 4, 5, 6};
    BreakWindow emptyDays = window("09:00", "10:00");
    // An empty list means the same as no list here: the window applies on every day.
    emptyDays.days = std::vector<int64_t>{};
    BreakWindow noDays = window("09:00", "10:00");
    BreakWindow outOfRange = window("09:00", "10:00");
    // Entries outside 1 to 7 do not make the list count as empty, so this window applies on no day
    // at all.
    outOfRange.days = std::vector<int64_t>{0, 8, -1};

    for (int day = 1; day <= 7; ++day) {
        SCOPED_TRACE(day);
        EXPECT_EQ(weekdays.applies(day), day >= 2 && day <= 6);
        EXPECT_TRUE(emptyDays.applies(day));
        EXPECT_TRUE(noDays.applies(day));
        EXPECT_FALSE(outOfRange.applies(day));
    }
    // The asked day is checked too: 8 is in the list, yet it is no weekday and must not match.
    EXPECT_FALSE(outOfRange.applies(8));
}

TEST(BreakWindowTest, Decoding) {
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        std::string text;
        bool decodes;
    };
    // For id, name and days a null reads as absent, but start and end must be present as strings.
    // An id is accepted only in the hyphenated form without braces, and one wrong element in days
    // fails the whole window.
    const Case cases[] = {
        {R"({"start": "09:00", "end": "10:00"})", true},
        {R"({"start": "09:00", "end": "10:00", "id": null, "name": null, "days": null})", true},
        {R"({"start": "09:00", "end": "10:00", "id": ")" + id + R"("})", true},
        {R"({"start": "09:00", "end": "10:00", "unknown": [1, {"x": 2}]})", true},
        {R"({"start": "bad", "end": "worse"})", true},  // unparseable times still decode
        {R"({"end": "10:00"})", false},
        {R"({"start": "09:00"})", false},
        {R"({"start": null, "end": "10:00"})", false},
        {R"({"start": 900, "end": "10:00"})", false},
        {R"({"start": "09:00", "end": "10:00", "id": "not-a-uuid"})", false},
        {R"({"start": "09:00", "end": "10:00", "id": "0f8fad5bd9cb469fa16570867728950e"})", false},
        {R"({"start": "09:00", "end": "10:00", "id": "{0f8fad5b-d9cb-469f-a165-70867728950e}"})", false},
        {R"({"start": "09:00", "end": "10:00", "id": "0f8fad5b-d9cb-469f-a165-70867728950g"})", false},
        {R"({"start": "09:00", "end": "10:00", "id": 7})", false},
        {R"({"start": "09:00", "end": "10:00", "name": 7})", false},
        {R"({"start": "09:00", "end": "10:00", "days": [1, "2"]})", false},
        {R"({"start": "09:00", "end": "10:00", "days": [1, null]})", false},
        {R"({"start": "09:00", "end": "10:00", "days": 1})", false},
        {R"({"start": "09:00", "end": "10:00", "days": [1.5]})", false},
        {R"(["09:00", "10:00"])", false},
        {R"("09:00")", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Parsed outside the expectations, so a throw seen by them can come only from decode().
        const json::Json value = json::parse(c.text);
        if (c.decodes) {
            EXPECT_NO_THROW(BreakWindow::decode(value));
        } else {
            EXPECT_THROW(BreakWindow::decode(value), json::DecodeError);
        }
    }
}

TEST(BreakWindowTest, DecodedFieldsAndFreshIds) {
    const json::Json value =
        json::parse(R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "name": "Lunch", "start": "12:00",
                        "end": "12:30", "days": [2, 3]})");
    const BreakWindow w = BreakWindow::decode(value);
    // The id was read in lower case and is printed in upper case, so ids should be compared as
    // values or through string(), not against the incoming text.
    EXPECT_EQ(w.id.string(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(w.name, "Lunch");
    EXPECT_EQ(w.start, "12:00");
    EXPECT_EQ(w.end, "12:30");
    EXPECT_EQ(w.days, (std::vector<int64_t>{2, 3}));

    // Without an id every decoding draws a new one.
    const json::Json anonymous = json::parse(R"({"start": "12:00", "end": "12:30", "days": null})");
    const BreakWindow first = BreakWindow::decode(anonymous);
    const BreakWindow second = BreakWindow::decode(anonymous);
    EXPECT_NE(first.id, second.id);
    EXPECT_FALSE(first.name.has_value());
    EXPECT_FALSE(first.days.has_value());
}

TEST(BreakWindowTest, EncodingWritesOptionalKeysOnlyWhenPresent) {
    BreakWindow bare = window("22:00", "06:00");
    EXPECT_EQ(keysOf(bare.encode()), (std::vector<std::string>{"end", "id", "start"}));

    BreakWindow full = window("22:00", "06:00");
    full.name = "Night";
    full.days = std::vector<int64_t>{};
    const json::Json encoded = full.encode();
    EXPECT_EQ(keysOf(encoded), (std::vector<std::string>{"days", "end", "id", "name", "start"}));
    // The id is written although none was set explicitly; a reader would otherwise draw a new one
    // and see a different window.
    EXPECT_EQ(encoded["id"], full.id.string());
    EXPECT_EQ(encoded["days"], json::Json::array());

    // An empty days list survives the round trip as an empty list, not as absent.
    EXPECT_EQ(BreakWindow::decode(encoded), full);
    // This holds only because encode() writes the id: equality includes it.
    EXPECT_EQ(BreakWindow::decode(bare.encode()), bare);
}

TEST(BreakWindowTest, EqualityAndHashingIncludeTheId) {
    const BreakWindow a = window("09:00", "10:00");
    // A copy keeps the id, which is what makes it equal to its source.
    BreakWindow b = a;
    EXPECT_EQ(a, b);
    // Equal windows must hash alike, or the unordered_set below could hold the same window twice.
    EXPECT_EQ(std::hash<BreakWindow>{}(a), std::hash<BreakWindow>{}(b));

    const BreakWindow sameTimesOtherId = window("09:00", "10:00");
    EXPECT_NE(a, sameTimesOtherId);

    b.days = std::vector<int64_t>{};
    EXPECT_NE(a, b);  // an empty list is not an absent one

    const std::unordered_set<BreakWindow> set{a, a, sameTimesOtherId};
    // The repeated a collapses into one element, while the window with the same times and another
    // id stays: 2 of the 3.
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace vantry
