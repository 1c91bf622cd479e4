#pragma once

// The bodies of the three messages a group exchanges, each signed whole (SignedMessage):
// a command, a device's live state and a device's answer. A body is a record's canonical
// text: its JSON encoding, compact (no space outside texts), object members sorted by key,
// UTF-8. Reading a body refuses one that is not exactly the text its record makes (duplicate
// keys, spacing, other orders, members the record does not have), so that every byte signed
// is a byte read, and any reader reads it alike. A later version that adds a member bumps the
// records' schemaVersion and is refused by this one rather than half read.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/live_state.hpp"
#include "core/app/remote_command.hpp"
#include "core/app/remote_command_result.hpp"
#include "core/json_coding.hpp"
#include "ctl/remote/device_key.hpp"

namespace vantry::ctl {

// The canonical text of a JSON value.
std::string canonicalText(const json::Json& value);

// A remote command, with its password (for pause and update) sealed to each device that
// is to carry it out: the password never crosses the broker in the clear.
struct CommandMessage {
    RemoteCommand command;
    // Device name → the password sealed to that device's public key (DeviceKey::seal).
    std::map<std::string, std::vector<uint8_t>> sealedPasswords;

    std::string body() const;
    // Throws json::DecodeError when the text is not a command body in canonical form.
    static CommandMessage fromBody(std::string_view body);
};

// What a device publishes about itself (retained): its live state, the sites it blocks and
// the public key that passwords for it are sealed to. Signed, so that nobody but a member of
// the group can put another key in its place.
struct StateMessage {
    std::string device;
    DeviceKey::PublicKey boxPublicKey{};
    LiveState state;
    std::vector<std::string> blocklist;

    std::string body() const;
    static StateMessage fromBody(std::string_view body);
};

// A device's answer to a command.
struct ResultMessage {
    std::string device;
    RemoteCommandResult result;

    std::string body() const;
    static ResultMessage fromBody(std::string_view body);
};

}  // namespace vantry::ctl
