#pragma once

// The log lines that tell the person at the screen what was done to them (a block applied or
// lifted, an application terminated, a pause, a refusal), copied into a file of theirs that
// `vantryctl log` reads: the system's log is the administrator's to read. One file per user in
// the log directory, owned by that user and readable by them alone, replaced by a fresh one (the
// old kept as ".1") once it outgrows `maximumBytes`. Failures are ignored: the system's log has
// every line anyway.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/vantry_paths.hpp"

namespace vantry {

class UserEventLog {
  public:
    using ConsoleUser = std::function<std::optional<uid_t>()>;
    static constexpr std::uintmax_t maximumBytes = 256 * 1024;

    UserEventLog(VantryPaths paths, ConsoleUser consoleUser);

    // Whether a logged message is one of those events. Nothing else is copied, so nothing that
    // is the administrator's alone (addresses, errors of the machine) reaches the user.
    static bool concernsTheUser(std::string_view message);
    // Appends a whole log line (ending in a line break) to the console user's file; nothing
    // when nobody is at the console.
    void append(std::string_view line);

  private:
    VantryPaths _paths;
    ConsoleUser _consoleUser;
    std::mutex _lock;
};

}  // namespace vantry
