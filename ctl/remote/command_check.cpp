#include "ctl/remote/command_check.hpp"

#include "core/app/remote_command_policy.hpp"
#include "ctl/remote/remote_messages.hpp"
#include "ctl/remote/signed_message.hpp"

namespace vantry::ctl {

CommandCheck CommandCheck::check(std::string_view message, std::string_view topic, const Device& device,
                                 Moment now) {
    CommandCheck outcome;
    const std::optional<std::string> body = SignedMessage::verifiedBody(message, topic, device.groupKey);
    if (!body) {
        outcome.refusal = "not signed with the group's key";
        return outcome;
    }
    CommandMessage decoded;
    try {
        decoded = CommandMessage::fromBody(*body);
    } catch (const json::DecodeError& error) {
        outcome.refusal = std::string("signed but not a command (") + error.what() + ")";
        return outcome;
    }
    const RemoteCommand& command = outcome.command.emplace(decoded.command);
    if (RemoteCommandPolicy::isStale(command.createdAt, now)) {
        outcome.refusal = "stale: created " + dateDescription(command.createdAt);
        outcome.answer = "The command was created at " + dateDescription(command.createdAt) +
                         ", more than ten minutes from this device's time; it was not carried out.";
        return outcome;
    }
    if (device.taken.seen(command.id)) {
        outcome.refusal = "already taken";
        return outcome;
    }
    if (RemoteCommandPolicy::requiresPassword(command.action)) {
        const auto sealed = decoded.sealedPasswords.find(device.name);
        if (sealed == decoded.sealedPasswords.end()) {
            outcome.refusal = "no password sealed to this device";
            outcome.answer = "The command carries no password for this device.";
            return outcome;
        }
        outcome.password = device.deviceKey.open(sealed->second);
        if (!outcome.password) {
            outcome.refusal = "the password sealed to this device does not open with its key";
            outcome.answer = "The password was not sealed to this device's key.";
            return outcome;
        }
    }
    return outcome;
}

}  // namespace vantry::ctl
