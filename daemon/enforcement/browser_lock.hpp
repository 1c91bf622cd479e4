#pragma once

// Keeps the browsers' encrypted DNS locked off by their administrator policies while
// the daemon is configured to block sites, whatever the schedule says: browsers read
// their policies when they start, so the lock cannot follow focus and breaks. Policies
// that someone removes or edits are put back within `checkEveryTicks` ticks; when no
// longer wanted, and on the uninstall, they come out. Tick thread only; what happened is
// logged, a problem once until it changes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "daemon/platform/browser_policies.hpp"

namespace vantry {

class BrowserLock {
  public:
    // Thirty seconds apart: a policy removed is back within a minute.
    static constexpr int64_t checkEveryTicks = 15;

    explicit BrowserLock(BrowserPolicies& policies);

    // Called every tick with whether the policies should stand: puts them in or takes
    // them out when that changes (or at the first call), and while they stand, checks
    // them on the cadence.
    void keep(bool wanted);
    // Takes the policies out (the uninstall); the next `keep` starts afresh.
    void release();

  private:
    // Logs what the call changed (`stood`: the policies were in place before) and new problems.
    void report(const BrowserPolicies::Report& report, bool locking, bool stood);

    BrowserPolicies& _policies;
    std::optional<bool> _held;  // what the last call put in force; unknown at start
    int64_t _ticksSinceCheck = 0;
    std::vector<Status> _problems;  // the last ones logged
};

}  // namespace vantry
