#pragma once

// Waking when a file appears in a directory, instead of looking at it again and again.
// Starting a watch reports failure as false with errno set; a watch that ended (the
// directory removed or moved, events lost) wakes its waiter and then watches nothing.

#include <filesystem>
#include <string>

#include "core/moment.hpp"

namespace vantry {

class FileEvents {
  public:
    virtual ~FileEvents() = default;

    // Starts watching `directory` (a link there is not followed) for entries whose names
    // begin with `prefix` being moved into it, ending any earlier watch.
    virtual bool watch(const std::filesystem::path& directory, const std::string& prefix) = 0;
    virtual bool watching() const = 0;
    // Blocks until such an entry arrived (or the watch ended) or `timeout` passed: true for
    // an arrival, and every arrival until now is consumed with it; false when the time
    // passed. Without a watch it waits out the whole timeout.
    virtual bool wait(Seconds timeout) = 0;
};

}  // namespace vantry
