#include "daemon/enforcement/browser_lock.hpp"

#include "core/joined.hpp"
#include "daemon/base/log.hpp"

namespace vantry {

BrowserLock::BrowserLock(BrowserPolicies& policies) : _policies(policies) {}

void BrowserLock::keep(bool wanted) {
    ++_ticksSinceCheck;
    // Once taken out, they stay out unless a failure is still to be retried.
    const bool due =
        _held != wanted || (_ticksSinceCheck >= checkEveryTicks && (wanted || !_problems.empty()));
    if (!due) return;
    _ticksSinceCheck = 0;
    // Policies that stood, where a change now means someone took them away.
    const bool stood = _held == true && _problems.empty();
    report(wanted ? _policies.lock() : _policies.unlock(), wanted, stood);
    // Set even when the call had problems; a failed removal is then retried through `_problems`,
    // every 15 ticks.
    _held = wanted;
}

void BrowserLock::release() {
    report(_policies.unlock(), false, false);
    // Empty differs from either wish, so the next `keep` acts without waiting for the cadence.
    _held.reset();
}

void BrowserLock::report(const BrowserPolicies::Report& report, bool locking, bool stood) {
    if (!report.changed.empty()) {
        const std::string browsers = joined(report.changed, ", ");
        if (!locking) {
            log("browser policies against encrypted DNS removed (" + browsers + ")");
        } else if (stood) {
            log("browser policy against encrypted DNS put back (" + browsers +
                ") \u2014 it was removed or changed");
        } else {
            log("encrypted DNS locked off by browser policy (" + browsers + ")");
        }
    }
    if (report.problems != _problems) {
        for (const Status& problem : report.problems) log("ERROR: " + problem.description());
        _problems = report.problems;
    }
}

}  // namespace vantry
