#include "daemon/base/log_sink.hpp"

#include <cstdio>

namespace vantry::LogSink {

// launchd appends standard output to daemon.log, which knows no priorities.
void write(LogPriority, std::string_view line) {
    // The stream's own lock keeps the write and the flush of one line together.
    flockfile(stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}

}  // namespace vantry::LogSink
