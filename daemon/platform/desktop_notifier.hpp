#pragma once

// A desktop notification shown to one user in that user's own graphical session.
// Failure is an answer, never an exception: no session to show it in, or a Status saying why it
// was not shown.

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/notice_action.hpp"
#include "daemon/base/status.hpp"

namespace vantry {

struct NotifyOutcome {
    enum class Kind {
        shown,      // the session's notification service took it
        noSession,  // the user has no session bus to reach: nothing was tried
        failed,     // the bus or the notification service refused it or did not answer
    };
    Kind kind = Kind::shown;
    Status status;  // for `failed`: what went wrong, to be logged

    static NotifyOutcome shown() { return {}; }
    static NotifyOutcome noSession() { return {Kind::noSession, {}}; }
    static NotifyOutcome failed(std::string reason) {
        return {Kind::failed, Status::failure(std::move(reason))};
    }
};

class DesktopNotifier {
  public:
    virtual ~DesktopNotifier() = default;
    // Shows `summary` with `body` to `user`, as that user, on their session bus, offering
    // `actions` as buttons. Returns within a couple of seconds whatever the session does.
    virtual NotifyOutcome notify(uid_t user, const std::string& summary, const std::string& body,
                                 const std::vector<NoticeAction>& actions = {}) = 0;
};

}  // namespace vantry
