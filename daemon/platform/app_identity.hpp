#pragma once

// Which application each running process belongs to, and the names it answers to.
// Processes that cannot be read, and those that are no application of the person at the
// console (root's, system accounts', other users'), are left out; nothing is reported as failure.

#include <vector>

#include "core/running_app.hpp"
#include "daemon/platform/process_table.hpp"

namespace vantry {

class AppIdentity {
  public:
    virtual ~AppIdentity() = default;
    // The applications of those of `processes` the blocker may act on, in the same order.
    virtual std::vector<RunningApp> identify(const std::vector<RunningProcess>& processes) = 0;
};

}  // namespace vantry
