#pragma once

// What the command handlers work with: the subsystems whose state a command
// changes, and what a handled command makes due later in the tick. A handler
// never applies the block itself: the tick's one enforcement pass, after the
// inbox, puts every command's effect in force before the answers are written.

#include <functional>
#include <optional>
#include <string>

#include "core/calendar.hpp"
#include "core/moment.hpp"
#include "core/vantry_paths.hpp"

namespace vantry {

class AllowanceOpenings;
class ConfigStore;
class CommandAuthority;
class PendingStore;
class StatsRecorder;

struct CommandServices {
    VantryPaths paths;
    ConfigStore& store;
    CommandAuthority& authority;
    StatsRecorder& stats;
    AllowanceOpenings& allowances;
    PendingStore& pending;
    // Tells the person at the screen (title, body), when notifications are on.
    std::function<void(std::string, std::string)> notify;
    std::function<Moment()> now;
    std::function<Calendar()> calendar;
};

// Work the tick owes after the inbox because of what the commands changed.
struct DueWork {
    bool heartbeat = false;        // state.json shows a changed phase or pause
    bool statisticsFlush = false;  // a counter was raised
    // An accepted uninstall, and whether it purges the configuration: carried out
    // once its answer is written, and the tick ends there.
    std::optional<bool> uninstall;
};

}  // namespace vantry
