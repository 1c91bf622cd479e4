#pragma once

// A device's handling of one message on its command topics: the checks of CommandCheck, the
// id kept as taken before anything is carried out, the envelope of RemoteCommandPolicy
// handed to the daemon (through `carryOut`, the inbox in the agent), and the answer to
// publish. Knows nothing of the broker; runs on the agent's thread.

#include <functional>
#include <optional>
#include <string>

#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "core/moment.hpp"
#include "ctl/remote/device_key.hpp"
#include "ctl/remote/group_key.hpp"
#include "ctl/remote/remote_messages.hpp"
#include "ctl/remote/replay_window.hpp"

namespace vantry::ctl {

class CommandTaker {
  public:
    // Carries an envelope out and gives the daemon's answer; may throw (no answer, no inbox),
    // and the text of the exception goes back to the sender.
    using CarryOut = std::function<CommandResponse(const CommandEnvelope&)>;
    using Log = std::function<void(const std::string&)>;

    CommandTaker(std::string group, std::string device, const GroupKey::PublicKey& groupKey,
                 const DeviceKey& deviceKey, ReplayWindow& taken, CarryOut carryOut, Log log);

    // The answer to publish on this device's results topic, or nothing when the message is
    // dropped unanswered.
    std::optional<ResultMessage> take(const std::string& topic, const std::string& payload, Moment now);

  private:
    std::string _group;
    std::string _device;
    GroupKey::PublicKey _groupKey;
    const DeviceKey& _deviceKey;
    ReplayWindow& _taken;
    CarryOut _carryOut;
    Log _log;
    // Messages not from the group, dropped since the last line saying so.
    size_t _strangersDropped = 0;
    std::optional<Moment> _strangerLogged;
};

}  // namespace vantry::ctl
