#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/moment.hpp"

namespace vantry {

class UserEventLog;

// Writes "[2025-03-04T08:15:30Z] message" and a line break to the system's log (LogSink), with
// the priority its text gives, and copies the lines that concern the user into the user event
// log, when one is set. Whole lines never interleave across threads. Failures are ignored.
void log(std::string_view message);

// The line `log` writes for a message at a moment (without the line break).
std::string logLine(Moment moment, std::string_view message);

// Receives every logged message (without timestamp) in addition to standard output.
// Used by tests to read what the daemon said; pass an empty function to remove it.
void setLogObserver(std::function<void(std::string_view)> observer);

// Where the lines that concern the user are copied from now on (the running daemon's), or
// nothing. The log keeps the pointer: the log outlives every line logged.
void setUserEventLog(UserEventLog* events);

}  // namespace vantry
