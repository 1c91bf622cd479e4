/*
 * Checks the JSON form of the daemon's state in both directions. One state object is encoded to
 * exact text, then altered step by step, with a decode back to an equal value after the changes,
 * to show that unset optional fields leave no key behind. A second group removes required keys one
 * at a time from a parsed document and expects a decode error.
 */
#include "core/daemon_state.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

TEST(DaemonStateTest, KeysSortedAndPhaseEndOnlyWhenPresent) {
    // The phase end comes before the update time and lies 1800 seconds after it, so swapped
    // arguments would show as 12:00 and 12:30 changing places in the text.
    DaemonState state{true, "break", momentFromSeconds(1741091400), momentFromSeconds(1741089600), "1.5.1"};
    EXPECT_EQ(json::encode(state.encode()),
              "{\n  \"configured\": true,\n  \"daemonVersion\": \"1.5.1\",\n  \"phase\": \"break\",\n"
              "  \"phaseEndsAt\": \"2025-03-04T12:30:00Z\",\n  \"updatedAt\": \"2025-03-04T12:00:00Z\"\n}");
    EXPECT_EQ(DaemonState::decode(state.encode()), state);
    state.phaseEndsAt.reset();
    EXPECT_FALSE(state.encode().contains("phaseEndsAt"));
    EXPECT_FALSE(state.encode().contains("dnsCapture"));
    EXPECT_EQ(DaemonState::decode(state.encode()), state);
    // allowListFocus stays unset for now, so its absence can be checked before it gets a value.
    state.dnsCapture = "on";
    EXPECT_EQ(state.encode()["dnsCapture"], "on");
    EXPECT_EQ(DaemonState::decode(state.encode()), state);
    EXPECT_FALSE(state.encode().contains("allowListFocus"));
    state.allowListFocus = "unenforceable";
    EXPECT_EQ(state.encode()["allowListFocus"], "unenforceable");
    EXPECT_EQ(DaemonState::decode(state.encode()), state);
}

TEST(DaemonStateTest, DecodingNeedsEveryKeyButThePhaseEnd) {
    const json::Json full = json::parse(
        R"({"configured": false, "phase": "anything", "updatedAt": "2025-03-04T12:00:00Z", "daemonVersion": "1"})");
    EXPECT_EQ(DaemonState::decode(full).phase, "anything");
    for (const char* key : {"configured", "phase", "updatedAt", "daemonVersion"}) {
        SCOPED_TRACE(key);
        // A fresh copy for each key, so exactly one key is missing per turn.
        json::Json missing = full;
        missing.erase(key);
        EXPECT_THROW(DaemonState::decode(missing), json::DecodeError);
    }
    json::Json fractional = full;
    // Only the half second is new here; times must be whole seconds.
    fractional["updatedAt"] = "2025-03-04T12:00:00.5Z";
    EXPECT_THROW(DaemonState::decode(fractional), json::DecodeError);
}

}  // namespace
}  // namespace vantry
