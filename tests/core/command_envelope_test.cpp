/*
 * Checks the JSON form of commands and of their responses. A command text is parsed, decoded into
 * a CommandEnvelope that requires id and action and keeps everything else optional, and encoded
 * again with absent fields left out. CommandResponse follows the same pattern around id and ok.
 * Action names go through rawValue() and commandAction(), which must be exact inverses.
 */
#include "core/command_envelope.hpp"

#include <gtest/gtest.h>

#include "core/command_response.hpp"

namespace vantry {
namespace {

// The texts passed in are well-formed JSON, so an expected DecodeError is about keys and types,
// not about syntax.
CommandEnvelope decodeText(std::string_view text) { return CommandEnvelope::decode(json::parse(text)); }

TEST(CommandAction, EveryNameReadsBackAndNothingElseDoes) {
    // The table is written by hand: an action added to the enum stays unchecked until it is listed
    // here as well.
    const std::vector<std::pair<CommandAction, std::string_view>> names = {
        {CommandAction::ping, "ping"},
        {CommandAction::setup, "setup"},
        {CommandAction::verify, "verify"},
        {CommandAction::update, "update"},
        {CommandAction::postponeBreak, "postponeBreak"},
        {CommandAction::pause, "pause"},
        {CommandAction::deleteStatistics, "deleteStatistics"},
        {CommandAction::addBlocked, "addBlocked"},
        {CommandAction::resume, "resume"},
        {CommandAction::endBreak, "endBreak"},
        {CommandAction::uninstall, "uninstall"},
        {CommandAction::setNotifications, "setNotifications"},
        {CommandAction::setBrowserDNSLock, "setBrowserDNSLock"},
    };
    for (const auto& [action, name] : names) {
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(rawValue(action), name);
        EXPECT_EQ(commandAction(name), action);
    }
    // Only the whole name in its exact letter case counts. A prefix such as "postpone" or a
    // trailing space or line break gives nullopt, not the nearest action.
    for (const std::string_view near :
         {"Ping", "PAUSE", "postpone", "endbreak", "", "ping ", "uninstall\n"}) {
        SCOPED_TRACE(std::string(near));
        EXPECT_FALSE(commandAction(near).has_value());
    }
}

TEST(CommandEnvelope, DecodingCases) {
    struct Case {
        const char* name;
        const char* json;
        bool decodes;
    };
    // One wrong type anywhere, even inside a nested window, app or rule, refuses the whole
    // envelope, so a command is never half read. For optional keys null means absent, while a null
    // id fails. Minutes written as 10.0 pass because the value is whole; 10.5 is refused and not
    // rounded.
    const std::vector<Case> cases = {
        {"only id and action", R"({"id":"a","action":"ping"})", true},
        {"missing id", R"({"action":"ping"})", false},
        {"null id", R"({"id":null,"action":"ping"})", false},
        {"missing action", R"({"id":"a"})", false},
        {"action in another letter case", R"({"id":"a","action":"Pause"})", false},
        {"only the beginning of an action", R"({"id":"a","action":"postpone"})", false},
        {"numeric id", R"({"id":7,"action":"ping"})", false},
        {"window without end", R"({"id":"a","action":"setup","breaks":[{"start":"09:00"}]})", false},
        {"minutes as a text", R"({"id":"a","action":"pause","pauseMinutes":"10"})", false},
        {"fractional minutes", R"({"id":"a","action":"pause","pauseMinutes":10.5})", false},
        {"integral float minutes", R"({"id":"a","action":"pause","pauseMinutes":10.0})", true},
        {"blocklist holding a number", R"({"id":"a","action":"addBlocked","blocklist":["a.example",3]})",
         false},
        {"app without name", R"({"id":"a","action":"addBlocked","appBlocklist":[{"bundlePath":"/x.app"}]})",
         false},
        {"rule with unknown timing", R"({"id":"a","action":"update","rules":[{"timing":{"kind":"often"}}]})",
         false},
        {"purge as a text", R"({"id":"a","action":"uninstall","purge":"yes"})", false},
        {"null optionals and unknown keys",
         R"({"id":"a","action":"update","blocklist":null,"purge":null,"x":[1]})", true},
        {"not an object", R"(["id","action"])", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.decodes) {
            EXPECT_NO_THROW(decodeText(c.json));
        } else {
            EXPECT_THROW(decodeText(c.json), json::DecodeError);
        }
    }
}

TEST(CommandEnvelope, MinimalEnvelopeHasEveryOptionalFieldAbsent) {
    const CommandEnvelope envelope = decodeText(R"({"id":"x-1","action":"resume","blocklist":null})");
    // Only id and action are set, so the comparison covers every optional field at once: one that
    // decoding filled in would make the two differ.
    CommandEnvelope expected;
    expected.id = "x-1";
    expected.action = CommandAction::resume;
    EXPECT_EQ(envelope, expected);
    EXPECT_FALSE(envelope.blocklist.has_value());
    // The null blocklist is not written back as null; the key disappears.
    EXPECT_EQ(envelope.encode(), json::parse(R"({"action":"resume","id":"x-1"})"));
}

TEST(CommandEnvelope, EmptyListsStayDistinctFromAbsentOnesBothWays) {
    const CommandEnvelope envelope =
        decodeText(R"({"id":"u","action":"update","blocklist":[],"breaks":[],"appBlocklist":[],"rules":[]})");
    // Tests presence, not content, and must stop the test on failure because the optionals are
    // dereferenced next.
    ASSERT_TRUE(envelope.blocklist && envelope.breaks && envelope.appBlocklist && envelope.rules);
    EXPECT_TRUE(envelope.blocklist->empty());
    EXPECT_TRUE(envelope.rules->empty());
    const json::Json encoded = envelope.encode();
    // An empty list is written as [] and not left out. Dropping it would turn "replace by nothing"
    // into "not mentioned" for the reader.
    EXPECT_EQ(encoded.at("blocklist"), json::Json::array());
    EXPECT_EQ(encoded.at("breaks"), json::Json::array());
    EXPECT_FALSE(encoded.contains("focusName"));
    EXPECT_EQ(CommandEnvelope::decode(encoded), envelope);
}

TEST(CommandEnvelope, FullEnvelopeRoundTrips) {
    // Every key the envelope writes appears here, and the booleans are false on purpose: code that
    // tested the value instead of its presence would lose them.
    const CommandEnvelope envelope = decodeText(R"({
        "id": "5E3A", "action": "setup", "password": "old", "newPassword": "new password",
        "blocklist": ["example.com"], "autoAddWWW": false, "focusName": "Deep work",
        "breaks": [{"id": "0F8E1D3C-6B7A-4C2D-9E8F-1A2B3C4D5E6F", "start": "12:00", "end": "12:30", "days": [2]}],
        "appBlocklist": [{"id": "1F8E1D3C-6B7A-4C2D-9E8F-1A2B3C4D5E6F", "name": "Game", "bundleID": "g"}],
        "rules": [{"id": "2F8E1D3C-6B7A-4C2D-9E8F-1A2B3C4D5E6F", "name": "r", "timing": {"kind": "always"}}],
        "postponeMinutes": 15, "pauseMinutes": -3, "setupToken": "abc", "purge": false,
        "notifications": false, "lockBrowserDNS": false, "allowlist": ["docs.example"]})");
    // Decoding checks the type but not the range, so a negative number of minutes arrives
    // unchanged and whoever uses it has to check it.
    EXPECT_EQ(envelope.pauseMinutes, -3);
    EXPECT_EQ(envelope.postponeMinutes, 15);
    // An absent optional does not equal false, so these lines also prove that the keys were read.
    EXPECT_EQ(envelope.purge, false);
    EXPECT_EQ(envelope.notifications, false);
    EXPECT_EQ(envelope.lockBrowserDNS, false);
    EXPECT_EQ(envelope.allowlist, std::vector<std::string>{"docs.example"});
    ASSERT_TRUE(envelope.breaks);
    EXPECT_EQ(envelope.breaks->at(0).end, "12:30");
    const json::Json encoded = envelope.encode();
    // The input has 17 keys, so none was lost and none was added.
    EXPECT_EQ(encoded.size(), 17u);
    EXPECT_EQ(encoded.at("action"), "setup");
    // Goes through text as well, which covers the writer and parser along with the envelope.
    EXPECT_EQ(CommandEnvelope::decode(json::parse(json::encode(encoded))), envelope);
}

TEST(CommandResponse, EncodesOnlyThePresentKeysInSortedOrder) {
    struct Case {
        CommandResponse response;
        const char* text;
    };
    // The expected texts fix the layout too: two-space indentation, sorted keys and no final line
    // break. A failure carries its message under "error", a success under "info", and a success
    // without a message writes neither key.
    const std::vector<Case> cases = {
        {CommandResponse::failure("c1", "Incorrect password."),
         "{\n  \"error\": \"Incorrect password.\",\n  \"id\": \"c1\",\n  \"ok\": false\n}"},
        {CommandResponse::success("c2", "Blocking resumed."),
         "{\n  \"id\": \"c2\",\n  \"info\": \"Blocking resumed.\",\n  \"ok\": true\n}"},
        {CommandResponse::success("c3"), "{\n  \"id\": \"c3\",\n  \"ok\": true\n}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json::encode(c.response.encode()), c.text);
        // The same text is read back, so each factory result must equal its decoded form,
        // including which message is absent.
        EXPECT_EQ(CommandResponse::decode(json::parse(c.text)), c.response);
    }
}

TEST(CommandResponse, DecodingRequiresIdAndOk) {
    EXPECT_THROW(CommandResponse::decode(json::parse(R"({"ok":true})")), json::DecodeError);
    EXPECT_THROW(CommandResponse::decode(json::parse(R"({"id":"a"})")), json::DecodeError);
    // The text "true" is not accepted as a boolean.
    EXPECT_THROW(CommandResponse::decode(json::parse(R"({"id":"a","ok":"true"})")), json::DecodeError);
    const CommandResponse response =
        CommandResponse::decode(json::parse(R"({"id":"a","ok":true,"info":null})"));
    // A null info reads as absent, which makes this equal to a success without a message.
    EXPECT_EQ(response, CommandResponse::success("a"));
}

}  // namespace
}  // namespace vantry
