#pragma once

// The daemon's answer to one command: the command's id, whether it succeeded,
// why not (exactly when it failed) and a message for the user on success.

#include <optional>
#include <string>

#include "core/json_coding.hpp"

namespace vantry {

struct CommandResponse {
    std::string id;
    bool ok = false;
    std::optional<std::string> error;
    std::optional<std::string> info;

    // A success, with a message for the user when `info` is given.
    static CommandResponse success(std::string id, std::optional<std::string> info = std::nullopt);
    // A refusal or failure with its reason.
    static CommandResponse failure(std::string id, std::string error);

    // "id" and "ok" are required; "error" and "info" may be missing or null.
    static CommandResponse decode(const json::Json& value);
    // "id" and "ok" always, "error" and "info" only when present.
    json::Json encode() const;

    bool operator==(const CommandResponse&) const = default;
};

}  // namespace vantry
