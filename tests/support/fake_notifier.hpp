#pragma once

// A fake of the desktop notifier: records every notification asked for and answers with the
// outcome it is given.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "daemon/platform/desktop_notifier.hpp"

namespace vantry::testing {

class FakeNotifier final : public DesktopNotifier {
  public:
    struct Sent {
        uid_t user = 0;
        std::string summary;
        std::string body;
        bool operator==(const Sent&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Sent& sent) {
            return out << sent.user << " \"" << sent.summary << "\" \"" << sent.body << "\"";
        }
    };

    NotifyOutcome notify(uid_t user, const std::string& summary, const std::string& body,
                         const std::vector<NoticeAction>& actions = {}) override;

    std::vector<Sent> sent;                          // every call, shown or not, in order
    std::vector<std::vector<NoticeAction>> offered;  // the actions of each call, in the same order
    std::function<void()> onNotify;                  // called at each call, when set
    NotifyOutcome outcome = NotifyOutcome::shown();  // what every call answers
};

}  // namespace vantry::testing
