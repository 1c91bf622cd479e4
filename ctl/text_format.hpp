#pragma once

// Small pieces of terminal text shared by vantryctl's reports and listings.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantry::ctl {

// Whole minutes of a span of seconds (a started minute does not count):
// "0m", "45m", "3h 05m". Negative spans keep their sign.
std::string durationText(int64_t seconds);

// A wait in whole seconds, a started second counting as one: "15 s".
std::string secondsText(std::chrono::milliseconds duration);

// "Sun" ... "Sat" for the weekday numbers 1 to 7; "?" for anything else.
std::string_view weekdayShortName(int64_t weekday);

// The text followed by spaces up to `width` characters (never cut).
std::string paddedRight(std::string_view text, size_t width);
// Spaces up to `width` characters followed by the text (never cut).
std::string paddedLeft(std::string_view text, size_t width);

// The words of the text in lines of at most `width` characters, broken at spaces;
// a word longer than that has a line of its own. No lines for a text of spaces.
std::vector<std::string> wrappedLines(std::string_view text, size_t width);

}  // namespace vantry::ctl
