#pragma once

// The app's answer to a remote command.

#include <cstdint>
#include <string>

#include "core/json_coding.hpp"
#include "core/moment.hpp"

namespace vantry {

struct RemoteCommandResult {
    int64_t schemaVersion = 1;
    // The id of the remote command answered.
    std::string commandID;
    bool ok = false;
    // Shown to the remote user.
    std::string message;
    Moment processedAt{};

    // Every key is required; any schema version is accepted.
    static RemoteCommandResult decode(const json::Json& value);
    json::Json encode() const;

    bool operator==(const RemoteCommandResult&) const = default;
};

}  // namespace vantry
