#pragma once

#include <string_view>

namespace vantry {

// How much a log line matters, in syslog's numbers: a line's text says it ("ERROR…", "WARNING…").
enum class LogPriority { error = 3, warning = 4, info = 6 };

LogPriority logPriority(std::string_view message);

}  // namespace vantry
