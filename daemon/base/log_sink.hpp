#pragma once

// Where the daemon's log lines go: the system's log with each line's priority. On Linux that
// is the journal (standard output, with the journal's priority prefix when standard output is a
// journal stream, plain lines otherwise); on macOS standard output, which the service definition
// appends to daemon.log. Failures to write are ignored: logging never fails its caller.

#include <string_view>

#include "daemon/base/log_priority.hpp"

namespace vantry::LogSink {

// Writes one whole line (ending in a line break) and flushes it; lines from two threads never
// interleave.
void write(LogPriority priority, std::string_view line);

}  // namespace vantry::LogSink
