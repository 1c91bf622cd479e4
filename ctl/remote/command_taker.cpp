#include "ctl/remote/command_taker.hpp"

#include <exception>

#include "core/app/remote_command_policy.hpp"
#include "ctl/remote/command_check.hpp"

namespace vantry::ctl {

CommandTaker::CommandTaker(std::string group, std::string device, const GroupKey::PublicKey& groupKey,
                           const DeviceKey& deviceKey, ReplayWindow& taken, CarryOut carryOut, Log log)
    : _group(std::move(group)),
      _device(std::move(device)),
      _groupKey(groupKey),
      _deviceKey(deviceKey),
      _taken(taken),
      _carryOut(std::move(carryOut)),
      _log(std::move(log)) {}

std::optional<ResultMessage> CommandTaker::take(const std::string& topic, const std::string& payload,
                                                Moment now) {
    const CommandCheck check =
        CommandCheck::check(payload, topic, {_device, _groupKey, _deviceKey, _taken}, now);
    const std::string id = check.command ? check.command->id : std::string("?");
    const auto answer = [&](bool ok, const std::string& message) {
        return ResultMessage{_device, RemoteCommandResult{1, id, ok, message, now}};
    };
    if (!check.accepted() && !check.command) {
        // Anyone who can publish to the broker can send these: one line a minute, with a count.
        ++_strangersDropped;
        if (!_strangerLogged || secondsBetween(*_strangerLogged, now) >= 60) {
            _log("remote: dropping a message on " + topic + " (" + check.refusal + ")" +
                 (_strangersDropped > 1
                      ? " — " + std::to_string(_strangersDropped - 1) + " more since the last such line"
                      : ""));
            _strangerLogged = now;
            _strangersDropped = 0;
        }
        return std::nullopt;
    }
    if (!check.accepted()) {
        _log("remote: dropping a message on " + topic + " (" + check.refusal + ") — command " + id);
        if (check.answer.empty()) return std::nullopt;
        return answer(false, check.answer);
    }
    const RemoteCommand& command = *check.command;
    try {
        _taken.record(command.id, command.createdAt, now);
    } catch (const std::exception& error) {
        _log(std::string("ERROR keeping the id of remote command ") + id + ": " + error.what() +
             " — not carried out");
        return answer(false, "The device could not note the command as taken; it was not carried out.");
    }
    _log("remote: carrying out " + std::string(rawValue(command.action)) + " (command " + id + ")");
    try {
        const CommandResponse response = _carryOut(RemoteCommandPolicy::envelope(command, check.password));
        return answer(response.ok, response.ok ? response.info.value_or("Done.")
                                               : response.error.value_or("The daemon refused the command."));
    } catch (const std::exception& error) {
        _log("remote: command " + id + " not carried out: " + error.what());
        return answer(false, error.what());
    }
}

}  // namespace vantry::ctl
