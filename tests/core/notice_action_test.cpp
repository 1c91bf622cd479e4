#include "core/notice_action.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

TEST(NoticeActionTest, KeysLabelsAndCommandsOfEachAction) {
    struct Case {
        NoticeAction action;
        std::string key, label;
        std::optional<std::string> command;  // the envelope's JSON, without its id
    };
    const std::vector<Case> cases = {
        {NoticeAction::postponeBreak(), "vantry.postpone-break.5", "Postpone 5 min",
         R"({"action":"postponeBreak","id":"","postponeMinutes":5})"},
        {NoticeAction::endBreak(), "vantry.end-break", "End break now", R"({"action":"endBreak","id":""})"},
        {NoticeAction::endUse("reddit.com"), "vantry.end-use:reddit.com", "End now",
         R"({"action":"use","endUse":true,"id":"","target":"reddit.com"})"},
        {NoticeAction::whyClosed("Steam: Big Picture"), "vantry.why-closed:Steam: Big Picture", "Why?",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.action.key(), c.key);
        EXPECT_EQ(c.action.label(), c.label);
        EXPECT_EQ(NoticeAction::parse(c.key), c.action);
        const std::optional<CommandEnvelope> command = c.action.command();
        ASSERT_EQ(command.has_value(), c.command.has_value());
        if (command) {
            EXPECT_EQ(command->encode().dump(), *c.command);
            EXPECT_FALSE(command->password.has_value());
        }
    }
}

TEST(NoticeActionTest, KeysThatAreNotOursOrNotWellFormedAreRefused) {
    for (const char* key : {"", "default", "vantry.", "vantry.end-break.", "vantry.postpone-break.",
                            "vantry.postpone-break.0", "vantry.postpone-break.-5", "vantry.postpone-break.5x",
                            "vantry.end-use:", "vantry.why-closed:", "other.end-break", "Vantry.end-break"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(NoticeAction::parse(key), std::nullopt);
    }
    // A postponement of any length is a key of its own.
    EXPECT_EQ(NoticeAction::parse("vantry.postpone-break.15")->minutes, 15);
}

}  // namespace
}  // namespace vantry
