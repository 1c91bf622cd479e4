#include "support/fake_notifier.hpp"

namespace vantry::testing {

NotifyOutcome FakeNotifier::notify(uid_t user, const std::string& summary, const std::string& body,
                                   const std::vector<NoticeAction>& actions) {
    sent.push_back({user, summary, body});
    offered.push_back(actions);
    if (onNotify) onNotify();
    return outcome;
}

}  // namespace vantry::testing
