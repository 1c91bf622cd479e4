#include "daemon/base/log_priority.hpp"

namespace vantry {

LogPriority logPriority(std::string_view message) {
    if (message.starts_with("ERROR")) return LogPriority::error;
    if (message.starts_with("WARNING")) return LogPriority::warning;
    return LogPriority::info;
}

}  // namespace vantry
