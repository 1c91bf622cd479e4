/*
 * These tests check how version texts are read, printed and compared, and how the update feed that
 * announces a version is decoded. Comparison works on the parsed numbers, and isNewer() takes raw
 * texts, so it must also cope with ones that do not parse. The feed tests go through JSON in both
 * directions, with unknown, absent, null and wrongly typed fields.
 */
#include "core/app/app_version.hpp"

#include <gtest/gtest.h>

#include "core/app/update_feed.hpp"
#include "core/version.hpp"

namespace vantry {
namespace {

TEST(AppVersionTest, ReadsVersionTexts) {
    struct Case {
        const char* text;
        // Empty means the text must be refused.
        std::optional<std::vector<int64_t>> components;
    };
    // Accepted texts show the steps: spaces around the text are trimmed, one leading v or V is
    // dropped, a suffix from - or + is cut off, and one to four dot-separated numbers must remain.
    // So "V1.5.1-beta.2" gives 1, 5, 1, while "vv1.5" still has a v and "1.5." an empty part. A
    // number too large for 64 bits is refused, not wrapped.
    const Case cases[] = {
        {"1.5.1", std::vector<int64_t>{1, 5, 1}},
        {"  v1.5.1\n", std::vector<int64_t>{1, 5, 1}},
        {"V1.5.1-beta.2", std::vector<int64_t>{1, 5, 1}},
        {"1.5.1+42", std::vector<int64_t>{1, 5, 1}},
        {"--1.5", std::vector<int64_t>{1, 5}},  // empty pieces before the first one are dropped
        {"7", std::vector<int64_t>{7}},
        {"1.2.3.4", std::vector<int64_t>{1, 2, 3, 4}},
        {"01.002", std::vector<int64_t>{1, 2}},
        {"1..5", std::nullopt},
        {"1.5.a", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"v", std::nullopt},
        {"-+", std::nullopt},
        {"1.5.", std::nullopt},
        {".1.5", std::nullopt},
        {"vv1.5", std::nullopt},
        {"1. 5", std::nullopt},
        {"1.+5", std::nullopt},  // the suffix goes first, leaving "1."
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const auto version = AppVersion::parse(c.text);
        // Stops here on a mismatch, so that the expected components are not dereferenced when
        // there are none.
        ASSERT_EQ(version.has_value(), c.components.has_value());
        if (version) {
            EXPECT_EQ(version->components, *c.components);
        }
    }
}

TEST(AppVersionTest, DescriptionJoinsComponents) {
    EXPECT_EQ(AppVersion::parse("v1.5")->description(), "1.5");
    // The text is rebuilt from the numbers, so leading zeros and the suffix are lost: 01.2.3-rc1
    // becomes 1.2.3.
    EXPECT_EQ(AppVersion::parse(" 01.2.3-rc1 ")->description(), "1.2.3");
    // This holds the program's own version constant to the plain form: it must parse, with no
    // prefix, suffix or leading zeros.
    EXPECT_EQ(AppVersion::parse(vantryVersion)->description(), vantryVersion);
}

TEST(AppVersionTest, ComparesWithMissingComponentsAsZero) {
    struct Case {
        const char* a;
        const char* b;
        std::strong_ordering order;
    };
    const Case cases[] = {
        {"1.5", "1.5.0", std::strong_ordering::equal},      {"1.5.0.0", "1.5", std::strong_ordering::equal},
        {"1.6", "1.5.9", std::strong_ordering::greater},    {"1.5.1", "1.5.10", std::strong_ordering::less},
        {"2", "1.99.99.99", std::strong_ordering::greater}, {"1.5.0.1", "1.5", std::strong_ordering::greater},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const AppVersion a = *AppVersion::parse(c.a), b = *AppVersion::parse(c.b);
        EXPECT_EQ(a <=> b, c.order);
        // Equality must agree with the ordering: 1.5 and 1.5.0 are equal though their component
        // lists differ in length, which comparing the lists directly would get wrong.
        EXPECT_EQ(a == b, c.order == std::strong_ordering::equal);
        EXPECT_EQ(a < b, c.order == std::strong_ordering::less);
    }
}

TEST(AppVersionTest, IsNewer) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // If either text cannot be read the answer is false, so a broken feed never counts as an
    // update. The suffix is ignored, so 1.5.2-beta is newer than 1.5.1.
    const Case cases[] = {
        {"1.6", "1.5.9", true},  {"1.5", "1.5.0", false},   {"1.5.0", "1.5", false},
        {"1.5.9", "1.6", false}, {"v1.5.2", "1.5.1", true}, {"1.5.2-beta", "1.5.1", true},
        {"nope", "1.5", false},  {"2.0", "nope", false},    {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.candidate) + " than " + c.current);
        EXPECT_EQ(AppVersion::isNewer(c.candidate, c.current), c.newer);
    }
}

TEST(UpdateFeedTest, DecodesAndEncodes) {
    const UpdateFeed feed =
        UpdateFeed::decode(json::parse(R"({"version": "1.6.0", "url": "https://x/y", "other": 1})"));
    // The unknown key "other" is ignored, so a feed may gain fields without breaking programs that
    // do not know them.
    EXPECT_EQ(feed, (UpdateFeed{"1.6.0", "https://x/y", std::nullopt}));
    // The exact text matters here: keys sorted, two spaces of indent, and no "notes" key when
    // there are none.
    EXPECT_EQ(json::encode(feed.encode()), "{\n  \"url\": \"https://x/y\",\n  \"version\": \"1.6.0\"\n}");

    const UpdateFeed withNotes{"1.6.0", "https://x/y", "Fixes."};
    EXPECT_EQ(withNotes.encode()["notes"], "Fixes.");
    EXPECT_EQ(UpdateFeed::decode(withNotes.encode()), withNotes);
    // A null counts as absent, whereas notes of another type are an error, as the last bad text
    // shows.
    EXPECT_EQ(UpdateFeed::decode(json::parse(R"({"version": "1", "url": "u", "notes": null})")).notes,
              std::nullopt);

    for (const char* bad : {R"({"url": "u"})", R"({"version": "1"})", R"({"version": 1, "url": "u"})",
                            R"({"version": "1", "url": "u", "notes": 3})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(UpdateFeed::decode(json::parse(bad)), json::DecodeError);
    }
}

}  // namespace
}  // namespace vantry
