#pragma once

// The user logged in at the console.
// Failure to find one (no console, owned by root, unreadable) is reported as "nobody".

#include <sys/types.h>

#include <optional>

namespace vantry {

class ConsoleUser {
  public:
    virtual ~ConsoleUser() = default;
    // The console user's id; absent when nobody (or only root) is at the console.
    virtual std::optional<uid_t> current() const = 0;
};

}  // namespace vantry
