#pragma once

// The daemon's answer to one command: the command's id, whether it succeeded,
// why not (exactly when it failed), a message for the user on success, and the
// names of the command that were not taken, each with its reason.

#include <optional>
#include <string>
#include <vector>

#include "core/json_coding.hpp"

namespace vantry {

struct CommandResponse {
    std::string id;
    bool ok = false;
    std::optional<std::string> error;
    std::optional<std::string> info;
    // "reason: name" for each name left out (the first few), in the command's order;
    // `error` or `info` says the same in a sentence, for readers that know no more.
    std::vector<std::string> refused;

    // A success, with a message for the user when `info` is given.
    static CommandResponse success(std::string id, std::optional<std::string> info = std::nullopt);
    // A refusal or failure with its reason.
    static CommandResponse failure(std::string id, std::string error);

    // "id" and "ok" are required; "error", "info" and "refused" may be missing or null.
    static CommandResponse decode(const json::Json& value);
    // "id" and "ok" always, "error" and "info" only when present, "refused" when not empty.
    json::Json encode() const;

    bool operator==(const CommandResponse&) const = default;
};

}  // namespace vantry
