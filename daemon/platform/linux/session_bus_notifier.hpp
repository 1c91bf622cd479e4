#pragma once

// Desktop notifications through org.freedesktop.Notifications on the user's session bus, the
// socket "bus" in the user's runtime directory. The session bus takes connections from its own
// user only, and root must not act inside a user's session anyway: each notification is sent by a
// short-lived forked child that has become the user (groups, gid, then uid) and never runs another
// program.

#include <sys/types.h>

#include <chrono>
#include <filesystem>

#include "daemon/platform/desktop_notifier.hpp"
#include "daemon/platform/linux/sd_bus.hpp"

namespace vantry {

class SessionBusNotifier final : public DesktopNotifier {
  public:
    // The bus of user U is `runtimeDirectories`/U/bus. `timeout` bounds the whole call, child included.
    explicit SessionBusNotifier(std::filesystem::path runtimeDirectories, const SdBus& api = SdBus::system(),
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(2000))
        : _runtimeDirectories(std::move(runtimeDirectories)), _api(api), _timeout(timeout) {}

    // The actions go to the service as key and label; whoever the service tells of the one chosen
    // (the user's panel indicator) acts on it: the sending child is gone by then.
    NotifyOutcome notify(uid_t user, const std::string& summary, const std::string& body,
                         const std::vector<NoticeAction>& actions = {}) override;

  private:
    std::filesystem::path _runtimeDirectories;
    const SdBus& _api;
    std::chrono::milliseconds _timeout;
};

}  // namespace vantry
