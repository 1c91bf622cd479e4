/*
 * Checks that the end of a pause survives encoding to JSON, decoding and a round trip through a
 * file, and that malformed input is refused. A single test takes one fixed moment through encode,
 * decode, write and load in turn.
 */
#include "core/pause_state.hpp"

#include <gtest/gtest.h>

#include <system_error>

#include "core/calendar.hpp"
#include "support/temp_root.hpp"

namespace vantry {
namespace {

using testing::TempRoot;

Moment utc(int year, unsigned month, unsigned day, int hour, int minute, int second = 0) {
    return Calendar::named("Etc/UTC").moment(year, month, day, hour, minute, second);
}

TEST(PauseStateTest, EncodingDecodingAndFiles) {
    EXPECT_EQ(PauseState::maxMinutes, 480);
    const PauseState pause{utc(2025, 3, 4, 8, 15, 30)};
    EXPECT_EQ(json::encode(pause.encode()), "{\n  \"until\": \"2025-03-04T08:15:30Z\"\n}");
    EXPECT_EQ(PauseState::decode(pause.encode()), pause);

    // A fraction of a second is dropped on writing.
    const PauseState fractional{utc(2025, 3, 4, 8, 15, 30) + std::chrono::milliseconds(700)};
    EXPECT_EQ(PauseState::decode(fractional.encode()), pause);

    // The number in this list is 2025-03-04T08:15:30Z in Unix seconds, the same moment as pause,
    // yet it is refused because the end must be text. A fraction is refused on reading, although
    // writing merely drops it.
    for (const char* text :
         {R"({})", R"({"until": null})", R"({"until": "tomorrow"})",
          R"({"until": "2025-03-04T08:15:30.500Z"})", R"({"until": 1741076130})", R"([])"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(PauseState::decode(json::parse(text)), json::DecodeError);
    }
    EXPECT_EQ(PauseState::decode(json::parse(R"({"until": "2025-03-04T08:15:30Z", "reason": "x"})")), pause);

    TempRoot root;
    const auto file = root.path() / "pause.json";
    pause.write(file);
    EXPECT_EQ(PauseState::load(file), pause);
    // Every user may read the file, while its owner alone may change it.
    EXPECT_EQ(testing::modeOf(file), 0644u);
    EXPECT_THROW(PauseState::load(root.path() / "missing.json"), std::system_error);
}

}  // namespace
}  // namespace vantry
