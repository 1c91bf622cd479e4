#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/moment.hpp"

namespace vantry {

// Writes "[2025-03-04T08:15:30Z] message" and a line break to standard output and
// flushes at once. Whole lines never interleave across threads. Failures are ignored.
void log(std::string_view message);

// The line `log` writes for a message at a moment (without the line break).
std::string logLine(Moment moment, std::string_view message);

// Receives every logged message (without timestamp) in addition to standard output.
// Used by tests to read what the daemon said; pass an empty function to remove it.
void setLogObserver(std::function<void(std::string_view)> observer);

}  // namespace vantry
