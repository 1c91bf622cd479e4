#include "core/json_coding.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using json::Json;

TEST(JsonCodingTest, EncodesPrettyWithSortedKeys) {
    const Json record = {
        {"updatedAt", "x"}, {"configured", true}, {"phase", "focus"}, {"daemonVersion", "1"}};
    EXPECT_EQ(json::encode(record),
              "{\n  \"configured\": true,\n  \"daemonVersion\": \"1\",\n  \"phase\": \"focus\",\n"
              "  \"updatedAt\": \"x\"\n}");
}

TEST(JsonCodingTest, DatesAreUtcWholeSecondsAndAFractionFailsReading) {
    // The fraction .75 tells dropping from rounding, since rounding to the nearest second would
    // give 08:15:31.
    const Moment withFraction = momentFromSeconds(1741076130.75);  // 2025-03-04T08:15:30.75Z
    EXPECT_EQ(json::fromMoment(withFraction), "2025-03-04T08:15:30Z");
    EXPECT_EQ(json::as<Moment>(Json("2025-03-04T08:15:30Z")), momentFromSeconds(1741076130));
    // 09:15:30 at one hour ahead of UTC is the same instant as 08:15:30Z.
    EXPECT_EQ(json::as<Moment>(Json("2025-03-04T09:15:30+01:00")), momentFromSeconds(1741076130));
    // In turn: a fraction, a blank for the T, no zone, a day February lacks, hour 24, and no date
    // at all.
    for (const char* bad : {"2025-03-04T08:15:30.500Z", "2025-03-04 08:15:30Z", "2025-03-04T08:15:30",
                            "2025-02-30T08:15:30Z", "2025-03-04T24:00:00Z", "x"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(json::as<Moment>(Json(bad)), json::DecodeError);
    }
    // A bare number is refused even when it is the right count of seconds.
    EXPECT_THROW(json::as<Moment>(Json(1741076130)), json::DecodeError);
}

TEST(JsonCodingTest, UuidsWriteUpperCaseAndReadEitherCase) {
    const Json lower = "6f1c2e4a-9b3d-4c8e-a1f2-0123456789ab";
    const Uuid uuid = json::as<Uuid>(lower);
    EXPECT_EQ(json::fromUuid(uuid), "6F1C2E4A-9B3D-4C8E-A1F2-0123456789AB");
    EXPECT_EQ(json::as<Uuid>(Json("6F1C2E4A-9B3D-4C8E-A1F2-0123456789AB")), uuid);
    for (const char* bad : {"6f1c2e4a9b3d4c8ea1f20123456789ab", "6f1c2e4a-9b3d-4c8e-a1f2-0123456789ag",
                            "{6f1c2e4a-9b3d-4c8e-a1f2-0123456789ab}", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(json::as<Uuid>(Json(bad)), json::DecodeError);
    }
}

TEST(JsonCodingTest, StrictFieldReaders) {
    const Json object = json::parse(R"({"name": "a", "count": 3, "gone": null, "whole": 4.0, "half": 4.5})");
    EXPECT_EQ(json::required<std::string>(object, "name"), "a");
    EXPECT_EQ(json::required<int64_t>(object, "count"), 3);
    // 4.0 has no fractional part and reads as the integer 4, while 4.5 below throws instead of
    // being cut to 4.
    EXPECT_EQ(json::required<int64_t>(object, "whole"), 4);
    EXPECT_EQ(json::optional<std::string>(object, "gone"), std::nullopt);  // null counts as missing
    EXPECT_EQ(json::optional<std::string>(object, "absent"), std::nullopt);
    EXPECT_THROW(json::required<std::string>(object, "gone"), json::DecodeError);
    EXPECT_THROW(json::required<std::string>(object, "absent"), json::DecodeError);
    EXPECT_THROW(json::required<std::string>(object, "count"), json::DecodeError);  // wrong type
    // optional forgives only a missing or null member; a present value of the wrong type still
    // throws.
    EXPECT_THROW(json::optional<bool>(object, "name"), json::DecodeError);
    EXPECT_THROW(json::required<int64_t>(object, "half"), json::DecodeError);
    EXPECT_THROW(json::required<std::string>(Json::array(), "name"), json::DecodeError);
    EXPECT_THROW(json::parse("{\"a\": "), json::DecodeError);
    // One element of the wrong type fails the whole list.
    EXPECT_THROW(json::asList<std::string>(json::parse(R"(["a", 1])")), json::DecodeError);
}

// String lists kept beside the document: written in as members would be, and read out
// of a document as it is parsed; a member of another shape stays in the document for
// its decoder to refuse.
TEST(JsonCodingTest, StringListsBesideTheDocument) {
    const std::vector<std::string> names = {"a.example", "b\"c", "\u00e9.example"};
    const std::vector<std::string> none;
    const Json object = {{"z", {{"nested", Json::array({1, 2})}}}, {"a", Json::object()}, {"m", 1}};
    const json::StringList lists[] = {{"names", &names}, {"none", &none}};
    Json whole = object;
    whole["names"] = names;
    whole["none"] = none;
    EXPECT_EQ(json::encode(object, lists), json::encode(whole));
    EXPECT_EQ(json::encode(Json::object(), {}), json::encode(Json::object()));

    struct Case {
        const char* text;
        std::vector<std::string> read;  // into the list
        Json left;                      // the member as the document holds it; null: absent
    };
    const std::vector<Case> cases = {
        {R"({"names": ["x", "y"], "m": 1})", {"x", "y"}, Json::array()},
        {R"({"names": []})", {}, Json::array()},
        {R"({"names": null})", {}, nullptr},
        {R"({"m": {"names": ["deep"]}})", {}, nullptr},
        {R"({"names": ["x", 1]})", {"x"}, Json::array({1})},
        {R"({"names": [["x"]]})", {}, Json::array({Json::array({"x"})})},
        {R"({"names": ["x"], "names": ["y"]})", {"y"}, Json::array()},
        {R"({"names": ["x"], "names": null})", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> read = {"left from before"};
        const json::StringListInto into[] = {{"names", &read}};
        const Json document = json::parse(c.text, into);
        EXPECT_EQ(read, c.read);
        const Json* member = document.contains("names") ? &document["names"] : nullptr;
        if (c.left.is_null()) {
            EXPECT_TRUE(member == nullptr || member->is_null());
        } else {
            ASSERT_NE(member, nullptr);
            EXPECT_EQ(*member, c.left);
        }
    }
    EXPECT_THROW(json::parse(R"({"names": ["x")", {}), json::DecodeError);
}

// Only the strings directly in the list under the key of the top-level object go;
// other members of that list, lists under other keys and the same key deeper down
// stay. A list of plain names and one that needs the parser come out alike.
TEST(JsonCodingTest, ParsingLeavesOutTheStringsOfOneTopLevelList) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"names": ["a", 1, ["b"], {"names": ["c"]}, null, "d"], "other": ["e"],
             "inner": {"names": ["f"]}, "list": [{"names": ["g"]}]})",
         R"({"names": [1, ["b"], {"names": ["c"]}, null], "other": ["e"], "inner": {"names": ["f"]},
             "list": [{"names": ["g"]}]})"},
        {R"({"names": [ "a.example" ,"b-c.example"], "other": ["e"]})", R"({"names": [], "other": ["e"]})"},
        {R"({"names": ["caf\u00e9.example", "b.example"]})", R"({"names": []})"},
        {"{\"names\": [\"caf\u00e9.example\"]}", R"({"names": []})"},
        // A key given twice: the last counts.
        {R"({"names": ["a"], "names": ["b", 2]})", R"({"names": [2]})"},
        {R"({"names": [1], "names": ["b"]})", R"({"names": []})"},
        {R"({"names": "a", "other": []})", R"({"names": "a", "other": []})"},
        // A top-level list has no key to be under.
        {R"([["a"], "b"])", R"([["a"], "b"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json::parseLeavingOutStrings(c.text, "names"), json::parse(c.expected));
    }
    // Malformed text fails whether or not the list is of plain names.
    for (const char* text : {R"({"names": ["a")", R"({"names": ["a"]} x)", R"({"names": ["a"],})",
                             R"({"x": tru, "names": ["a"]})", R"({"x": [}, "names": ["a"]})",
                             "{\"names\": [\"a\x01\"]}", "{\"names\": [\"\xff\"]}", R"({"names": ["\x"]})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(json::parseLeavingOutStrings(text, "names"), json::DecodeError);
    }
}

}  // namespace
}  // namespace vantry
