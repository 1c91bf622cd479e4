#pragma once

// Where a group's messages go on the broker. Every topic starts "vantry/" + group:
//   vantry/GROUP/commands                  commands for every device of the group
//   vantry/GROUP/devices/DEVICE/commands   commands for one device
//   vantry/GROUP/devices/DEVICE/state      the device's live state (retained)
//   vantry/GROUP/devices/DEVICE/results    the device's answers to commands
// Group and device names are kept to letters, digits, ".", "_" and "-", so that no name
// holds a level separator or a wildcard.

#include <optional>
#include <string>
#include <string_view>

namespace vantry::ctl::RemoteTopics {

// At most 64 characters, each an ASCII letter or digit, ".", "_" or "-".
bool isValidName(std::string_view name);

std::string groupCommands(std::string_view group);
std::string deviceCommands(std::string_view group, std::string_view device);
std::string state(std::string_view group, std::string_view device);
std::string results(std::string_view group, std::string_view device);
// The filters that match every device's state or results.
std::string everyState(std::string_view group);
std::string everyResults(std::string_view group);

// The device a state or results topic of the group names, or nothing for any other topic.
std::optional<std::string> deviceOf(std::string_view topic, std::string_view group);

}  // namespace vantry::ctl::RemoteTopics
