/*
 * Records each notification before running the hook, so the hook already finds it in `sent`.
 */
#include "support/fake_notifier.hpp"

namespace vantry::testing {

NotifyOutcome FakeNotifier::notify(uid_t user, const std::string& summary, const std::string& body) {
    sent.push_back({user, summary, body});
    if (onNotify) onNotify();
    return outcome;
}

}  // namespace vantry::testing
