#include "core/json_members.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantry {
namespace {

TEST(JsonMembersTest, FindsEachMemberPastStringsNestingAndEscapes) {
    // Strings hold braces, brackets and an escaped quote that must not count as structure, and the
    // escape in the third key must decode to give cd.
    const std::string text =
        "\xEF\xBB\xBF \n{ \"a\" : \"}\\\"{\" ,\"b\":[1,{\"x\":\"]\"}],\n\"c\\u0064\": {\"d\": null}, \"a\": "
        "-1.5e3 }";
    const size_t open = JsonMembers::rootStart(text);
    ASSERT_EQ(text[open], '{');
    const JsonMembers::Object root = JsonMembers::objectAt(text, open);
    std::vector<std::pair<std::string, std::string>> found;
    for (const JsonMembers::Member& member : root.members) {
        EXPECT_EQ(text[member.keyStart], '"');
        // valueEnd is one past the value. Keys come out decoded, but values stay raw text with
        // their quotes and escapes.
        found.emplace_back(member.key, text.substr(member.valueStart, member.valueEnd - member.valueStart));
    }
    EXPECT_EQ(
        found,
        (std::vector<std::pair<std::string, std::string>>{
            {"a", "\"}\\\"{\""}, {"b", "[1,{\"x\":\"]\"}]"}, {"cd", "{\"d\": null}"}, {"a", "-1.5e3"}}));
    EXPECT_EQ(text[root.close], '}');
    // A repeated key: the last one counts, as for a JSON reader.
    EXPECT_EQ(root.find("a"), &root.members[3]);
    // The key d exists only inside cd, and find does not look into nested objects.
    EXPECT_EQ(root.find("d"), nullptr);
    const JsonMembers::Object inner = JsonMembers::objectAt(text, root.find("cd")->valueStart);
    EXPECT_EQ(inner.members.at(0).key, "d");
    EXPECT_THROW(JsonMembers::objectAt(text, root.find("b")->valueStart), std::invalid_argument);
}

// Taking out a member that `addingFirst` put in gives back the text byte for byte, and
// taking out any member leaves the rest as it was.
TEST(JsonMembersTest, EditsTouchOneMemberAndUndoExactly) {
    struct Case {
        std::string text;
        std::string added;  // after addingFirst of "\"n\": 0"
        size_t remove;      // then taking out this member of the original
        // Empty where the original has no member to take out, which skips that check.
        std::string removed;
    };
    const std::vector<Case> cases = {
        {"{}", "{\"n\": 0}", 0, ""},
        {"{ \n }", "{\"n\": 0 \n }", 0, ""},
        {"{\n  \"a\": 1,\n  \"b\": 2\n}", "{\n  \"n\": 0,\n  \"a\": 1,\n  \"b\": 2\n}", 1,
         "{\n  \"a\": 1\n}"},
        {"{\"a\":1,\"b\":2,\"c\":3}", "{\"n\": 0,\"a\":1,\"b\":2,\"c\":3}", 1, "{\"a\":1,\"c\":3}"},
        {"{\"a\":1, \"b\":2}", "{\"n\": 0,\"a\":1, \"b\":2}", 0, "{\"b\":2}"},
        {"{\"only\": [1, 2]}", "{\"n\": 0,\"only\": [1, 2]}", 0, "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const JsonMembers::Object object = JsonMembers::objectAt(c.text, 0);
        const std::string added = JsonMembers::addingFirst(c.text, object, "\"n\": 0");
        EXPECT_EQ(added, c.added);
        // The insertion moved every later offset, so the new text is scanned again; index 0 is the
        // member just added.
        EXPECT_EQ(JsonMembers::removing(added, JsonMembers::objectAt(added, 0), 0), c.text);
        if (!c.removed.empty()) {
            EXPECT_EQ(JsonMembers::removing(c.text, object, c.remove), c.removed);
        }
    }
    const std::string text = "{\"a\": {\"x\": 1}, \"b\": 2}";
    const JsonMembers::Object object = JsonMembers::objectAt(text, 0);
    EXPECT_EQ(JsonMembers::replacingValue(text, object.members[0], "false"), "{\"a\": false, \"b\": 2}");
}

// A plain list is taken as it is, unparsed, so "true" must never be said of text that
// is not valid JSON; "false" only sends a list to the parser.
TEST(JsonMembersTest, PlainStringListsAreValidJsonAsTheyStand) {
    struct Case {
        const char* value;
        bool plain;
    };
    const Case cases[] = {
        {"[]", true},
        {"[ \n\t\r]", true},
        {R"(["a.example"])", true},
        {"[\n    \"a.example\",\n    \"b-c.example\"\n  ]", true},
        {"[ \"~!@#$%^&*()\", \"\" ]", true},
        {R"(["a",])", false},
        {R"([,"a"])", false},
        {R"(["a" "b"])", false},
        {R"(["a"] )", false},
        {R"(["a")", false},
        {R"(["a)", false},
        {"[", false},
        {"", false},
        {R"(["a\"b"])", false},
        {R"(["\u0061"])", false},
        {"[\"caf\xc3\xa9\"]", false},
        {"[\"a\x7f\"]", false},
        {"[\"a\tb\"]", false},
        {R"([1])", false},
        {R"(["a", null])", false},
        {R"({"a": "b"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(JsonMembers::isPlainStringList(c.value), c.plain);
        if (c.plain) {
            EXPECT_NO_THROW(nlohmann::json::parse(c.value));
        }
    }
}

}  // namespace
}  // namespace vantry
