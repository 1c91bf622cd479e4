#include "core/paths_layout.hpp"

namespace vantry {

const PathsLayout PathsLayout::fhs{
    .supportDir = "/var/lib/vantry",
    .runtimeDir = "/run/vantry",
    .logDir = "/var/log/vantry",
    .configDir = "/etc/vantry",
};

const PathsLayout PathsLayout::library{
    .supportDir = "/Library/Application Support/Vantry",
    .runtimeDir = "/Library/Application Support/Vantry",
    .logDir = "/Library/Logs/Vantry",
    .configDir = "/etc/vantry",
};

}  // namespace vantry
