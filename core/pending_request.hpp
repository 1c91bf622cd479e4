#pragma once

// A loosening command accepted under a cooling-off delay, waiting for its moment:
// kept in its own file from before its answer until it is carried out or withdrawn,
// so that a restart neither loses it nor lets it take effect early. It is kept
// without the password it was accepted with.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/command_envelope.hpp"
#include "core/json_coding.hpp"
#include "core/moment.hpp"

namespace vantry {

// What a companion is shown of a pending request.
struct PendingSummary {
    std::string action;       // the command's action
    std::string description;  // "a pause of 5 minutes"
    Moment requestedAt{};
    Moment takesEffectAt{};

    // Every key is required.
    static PendingSummary decode(const json::Json& value);
    json::Json encode() const;

    bool operator==(const PendingSummary&) const = default;
};

struct PendingRequest {
    CommandEnvelope command;
    Moment requestedAt{};
    Moment takesEffectAt{};

    // The request for `command`, which is kept without its password, new password and setup
    // token; both moments in whole seconds, the second rounded up so that it is never early.
    static PendingRequest of(CommandEnvelope command, Moment requestedAt, Moment takesEffectAt);

    // What the request is, capitalised for an answer ("Pause"), and as a phrase ("a pause of
    // 5 minutes").
    std::string title() const;
    std::string description() const;
    PendingSummary summary() const;

    // Every key is required; the command decodes as a command file does.
    static PendingRequest decode(const json::Json& value);
    json::Json encode() const;

    bool operator==(const PendingRequest&) const = default;
};

// The file of pending requests, in the order they were accepted.
struct PendingRequests {
    std::vector<PendingRequest> requests;

    // Throws std::system_error when unreadable, DecodeError when not such a record.
    static PendingRequests load(const std::filesystem::path& file);
    // Atomic and flushed to disk, mode 0600. Throws std::system_error on failure.
    void write(const std::filesystem::path& file) const;

    // "requests" missing or null gives none.
    static PendingRequests decode(const json::Json& value);
    json::Json encode() const;

    bool operator==(const PendingRequests&) const = default;
};

// How the locks stand at a moment, as a companion is shown them.
struct CommitmentStatus {
    std::optional<Moment> lockedUntil;  // while the lock lasts
    int64_t delayMinutes = 0;
    std::vector<PendingSummary> pending;  // each at the moment it takes effect

    bool operator==(const CommitmentStatus&) const = default;
};

}  // namespace vantry
