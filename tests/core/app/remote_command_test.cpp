/*
 * Pins the JSON forms of remote commands, their results and the live state. Values go through
 * encode, text, parse and decode and must come back equal, and some encoded texts are compared
 * literally to fix key names and layout. The failure tests change one thing in an otherwise good
 * document and expect a DecodeError, so they show which keys are required and which values are
 * refused. Absent, null and empty values are told apart where that matters.
 */
#include "core/app/remote_command.hpp"

#include <gtest/gtest.h>

#include "core/app/live_state.hpp"
#include "core/app/remote_command_result.hpp"

namespace vantry {
namespace {

const Moment created = *parseISO8601("2025-03-04T08:15:30Z");

TEST(RemoteActionTest, RawValues) {
    const char* names[] = {"postponeBreak", "endBreak", "resume", "addBlocked", "pause", "update"};
    // Stops before the loop if the sizes differ, since the loop reads names by the index of the
    // other list. The order of the actions is pinned too.
    ASSERT_EQ(allRemoteActions.size(), std::size(names));
    for (size_t i = 0; i < allRemoteActions.size(); ++i) {
        EXPECT_EQ(rawValue(allRemoteActions[i]), names[i]);
        EXPECT_EQ(remoteAction(names[i]), allRemoteActions[i]);
    }
    // Lookup is case-sensitive, and an unknown name gives no value instead of an error.
    EXPECT_EQ(remoteAction("Pause"), std::nullopt);
    EXPECT_EQ(remoteAction("ping"), std::nullopt);
}

TEST(RemoteCommandTest, MinimalCommandDecodesAndEncodesWithoutOptionalKeys) {
    // A null optional reads as absent and the unknown key "x" is ignored. Version 3 is accepted
    // and kept, not replaced by a default.
    const auto command = RemoteCommand::decode(json::parse(
        R"({"schemaVersion": 3, "id": "r-1", "action": "resume", "createdAt": "2025-03-04T08:15:30Z", "pauseMinutes": null, "x": 1})"));
    RemoteCommand expected;
    expected.schemaVersion = 3;
    expected.id = "r-1";
    expected.action = RemoteAction::resume;
    expected.createdAt = created;
    EXPECT_EQ(command, expected);
    // Keys come out in alphabetical order, and neither the null pauseMinutes nor "x" is written
    // back.
    EXPECT_EQ(json::encode(command.encode()), R"({
  "action": "resume",
  "createdAt": "2025-03-04T08:15:30Z",
  "id": "r-1",
  "schemaVersion": 3
})");
}

TEST(RemoteCommandTest, FullCommandRoundTrips) {
    RemoteCommand command;
    command.id = "r-2";
    command.action = RemoteAction::update;
    command.createdAt = created;
    command.postponeMinutes = 10;
    command.pauseMinutes = 20;
    command.addSites = std::vector<std::string>{"a.com"};
    command.addApps = std::vector<BlockedApp>{BlockedApp{Uuid::random(), "Game", std::nullopt, "com.game"}};
    command.blocklist = std::vector<std::string>{};
    command.appBlocklist = std::vector<BlockedApp>{};
    BreakWindow lunch;
    lunch.start = "12:00";
    lunch.end = "13:00";
    command.breaks = std::vector<BreakWindow>{lunch};
    BlockRule rule;
    rule.websites = {"b.com"};
    rule.timing = RuleTiming::always();
    command.rules = std::vector<BlockRule>{rule};
    command.focusName = "Deep";
    command.autoAddWWW = false;

    const json::Json encoded = command.encode();
    // Four required keys (schemaVersion, id, action, createdAt) plus the ten optional fields set
    // above. A new field that is encoded changes this count.
    EXPECT_EQ(encoded.size(), 14u);
    EXPECT_TRUE(encoded["blocklist"].is_array());  // an empty list is kept apart from an absent one
    EXPECT_EQ(RemoteCommand::decode(json::parse(json::encode(encoded))), command);
}

TEST(RemoteCommandTest, DecodingFailures) {
    // One defect in each, in order: no createdAt, no schemaVersion, no id, an unknown action,
    // fractional seconds, a number given as text, a break without an end, and a plain string where
    // a list is needed. The last three show that an optional field may be absent but not
    // malformed.
    const char* documents[] = {
        R"({"schemaVersion": 1, "id": "x", "action": "resume"})",
        R"({"id": "x", "action": "resume", "createdAt": "2025-03-04T08:15:30Z"})",
        R"({"schemaVersion": 1, "action": "resume", "createdAt": "2025-03-04T08:15:30Z"})",
        R"({"schemaVersion": 1, "id": "x", "action": "uninstall", "createdAt": "2025-03-04T08:15:30Z"})",
        R"({"schemaVersion": 1, "id": "x", "action": "resume", "createdAt": "2025-03-04T08:15:30.5Z"})",
        R"({"schemaVersion": 1, "id": "x", "action": "pause", "createdAt": "2025-03-04T08:15:30Z", "pauseMinutes": "5"})",
        R"({"schemaVersion": 1, "id": "x", "action": "update", "createdAt": "2025-03-04T08:15:30Z", "breaks": [{"start": "12:00"}]})",
        R"({"schemaVersion": 1, "id": "x", "action": "addBlocked", "createdAt": "2025-03-04T08:15:30Z", "addSites": "a.com"})",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        EXPECT_THROW(RemoteCommand::decode(json::parse(document)), json::DecodeError);
    }
}

TEST(RemoteCommandResultTest, RoundTripAndRequiredKeys) {
    const RemoteCommandResult result{1, "r-1", true, "Break postponed.", created};
    EXPECT_EQ(json::encode(result.encode()), R"({
  "commandID": "r-1",
  "message": "Break postponed.",
  "ok": true,
  "processedAt": "2025-03-04T08:15:30Z",
  "schemaVersion": 1
})");
    EXPECT_EQ(RemoteCommandResult::decode(result.encode()), result);
    for (const char* key : {"schemaVersion", "commandID", "ok", "message", "processedAt"}) {
        SCOPED_TRACE(key);
        // A fresh copy for each key, so exactly one key is missing at a time.
        json::Json missing = result.encode();
        missing.erase(key);
        EXPECT_THROW(RemoteCommandResult::decode(missing), json::DecodeError);
    }
}

TEST(LiveStateTest, OptionalDatesAreLeftOutAndReadBack) {
    LiveState state;
    state.phase = "focus";
    state.appVersion = "1.5.1";
    state.updatedAt = created;
    const json::Json encoded = state.encode();
    EXPECT_FALSE(encoded.contains("phaseEndsAt"));
    EXPECT_FALSE(encoded.contains("pausedUntil"));
    // Unlike the dates, an empty override list is still written, because decoding requires the
    // key.
    EXPECT_EQ(encoded["overrides"], json::Json::array());
    EXPECT_EQ(LiveState::decode(json::parse(json::encode(encoded))), state);

    state.phaseEndsAt = adding(created, 600);
    state.pausedUntil = adding(created, 60);
    // One override without its optional date and one with it, so both forms make the round trip.
    state.overrides = {BreakOverride{Uuid::random(), "2025-03-04", 10, std::nullopt},
                       BreakOverride{Uuid::random(), "2025-03-04", 0, adding(created, 30)}};
    EXPECT_EQ(LiveState::decode(json::parse(json::encode(state.encode()))), state);
}

TEST(LiveStateTest, DecodingFailures) {
    const json::Json valid = json::parse(
        R"({"schemaVersion": 1, "phase": "onBreak", "overrides": [], "appVersion": "1.5.1", "updatedAt": "2025-03-04T08:15:30Z"})");
    // Shows that the base document decodes, so the failures below come from the change made to it.
    EXPECT_NO_THROW(LiveState::decode(valid));
    for (const char* key : {"schemaVersion", "phase", "overrides", "appVersion", "updatedAt"}) {
        SCOPED_TRACE(key);
        json::Json missing = valid;
        missing.erase(key);
        EXPECT_THROW(LiveState::decode(missing), json::DecodeError);
    }
    json::Json badOverride = valid;
    // One override with an unreadable id makes the whole state fail; the bad entry is not skipped.
    badOverride["overrides"] =
        json::parse(R"([{"windowID": "not a uuid", "dayKey": "2025-03-04", "delayMinutes": 1}])");
    EXPECT_THROW(LiveState::decode(badOverride), json::DecodeError);
}

}  // namespace
}  // namespace vantry
