#pragma once

// Small pieces of terminal text shared by vantryctl's reports and listings.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// durationText and weekdayShortName, which the reports share with the core library's picture.
#include "core/app/report_labels.hpp"

namespace vantry::ctl {

// A wait in whole seconds, a started second counting as one: "15 s".
std::string secondsText(std::chrono::milliseconds duration);

// The text followed by spaces up to `width` characters (never cut).
std::string paddedRight(std::string_view text, size_t width);
// Spaces up to `width` characters followed by the text (never cut).
std::string paddedLeft(std::string_view text, size_t width);

// The words of the text in lines of at most `width` characters, broken at spaces;
// a word longer than that has a line of its own. No lines for a text of spaces.
std::vector<std::string> wrappedLines(std::string_view text, size_t width);

}  // namespace vantry::ctl
