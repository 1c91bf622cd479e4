#pragma once

// What a device decides about a message that arrives on one of its command topics, in
// this order: the group's signature over the topic and the body (an unsigned or wrongly
// signed message is dropped unanswered: it does not come from the group), a body in
// canonical form, the command's age (RemoteCommandPolicy::isStale), an id already taken
// (ReplayWindow; dropped unanswered, the first delivery was answered), and for the
// actions that loosen the block a password sealed to this device that it can open.

#include <optional>
#include <string>
#include <string_view>

#include "core/app/remote_command.hpp"
#include "core/moment.hpp"
#include "ctl/remote/device_key.hpp"
#include "ctl/remote/group_key.hpp"
#include "ctl/remote/replay_window.hpp"

namespace vantry::ctl {

struct CommandCheck {
    // The command, once the message verified and decoded; absent when it did not.
    std::optional<RemoteCommand> command;
    // The password opened for a pause or an update.
    std::optional<std::string> password;
    // Empty when the command is to be carried out; otherwise why not, for the log.
    std::string refusal;
    // When refused: the text to answer the sender with, or empty to answer nothing.
    std::string answer;

    bool accepted() const { return refusal.empty(); }

    struct Device {
        std::string name;
        const GroupKey::PublicKey& groupKey;
        const DeviceKey& deviceKey;
        const ReplayWindow& taken;
    };
    static CommandCheck check(std::string_view message, std::string_view topic, const Device& device,
                              Moment now);
};

}  // namespace vantry::ctl
