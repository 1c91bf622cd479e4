#pragma once

// The rules the app applies to a remote command before carrying it out: how old
// it may be, which actions need the password, and the envelope that carries it
// out through the daemon's inbox, where the daemon's own limits, list cleaning
// and password check still apply.

#include <optional>
#include <string>

#include "core/app/remote_command.hpp"
#include "core/command_envelope.hpp"
#include "core/moment.hpp"

namespace vantry::RemoteCommandPolicy {

// Seconds a command may lie in either direction of the current moment.
inline constexpr double maxAge = 600;

// Minutes asked for when a command leaves them out.
inline constexpr int64_t defaultPostponeMinutes = 5;
inline constexpr int64_t defaultPauseMinutes = 30;

// True for pause and update, which loosen the block.
bool requiresPassword(RemoteAction action);

// More than `maxAge` seconds old, or dated more than `maxAge` seconds ahead.
bool isStale(Moment createdAt, Moment now, double maxAge = RemoteCommandPolicy::maxAge);

// A new envelope with a fresh random id (the command's own is not reused) and
// only the fields the action reads. The password goes only into pause and update.
CommandEnvelope envelope(const RemoteCommand& command, const std::optional<std::string>& password);

}  // namespace vantry::RemoteCommandPolicy
