/*
 * Keeps the lock as a single flag and counts calls, including those that report problems.
 */
#include "support/fake_browser_policies.hpp"

namespace vantry::testing {

BrowserPolicies::Report FakeBrowserPolicies::lock() {
    ++locks;
    if (!problems.empty()) return {{}, problems};
    Report report;
    // Browsers are reported as changed only when the flag flips, so a repeated lock() reports
    // none.
    if (!locked) report.changed = browsers;
    locked = true;
    return report;
}

BrowserPolicies::Report FakeBrowserPolicies::unlock() {
    ++unlocks;
    if (!problems.empty()) return {{}, problems};
    Report report;
    if (locked) report.changed = browsers;
    locked = false;
    return report;
}

BrowserLockState FakeBrowserPolicies::state() {
    BrowserLockState state;
    // All browsers share the one flag.
    for (const std::string& browser : browsers) state.browsers.push_back({browser, true, locked});
    return state;
}

}  // namespace vantry::testing
