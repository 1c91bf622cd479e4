#pragma once

// A command a remote party posts for the companion app to carry out. The app
// checks it against RemoteCommandPolicy and turns it into an ordinary command
// envelope for the daemon's inbox.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/block_rule.hpp"
#include "core/blocked_app.hpp"
#include "core/break_window.hpp"
#include "core/json_coding.hpp"
#include "core/moment.hpp"

namespace vantry {

enum class RemoteAction { postponeBreak, endBreak, resume, addBlocked, pause, update };

// Every action, in declaration order.
inline constexpr std::array<RemoteAction, 6> allRemoteActions{
    RemoteAction::postponeBreak, RemoteAction::endBreak, RemoteAction::resume,
    RemoteAction::addBlocked,    RemoteAction::pause,    RemoteAction::update};

// The action's name, which is also its JSON text.
std::string_view rawValue(RemoteAction action);
// The action with exactly that name (letter case counts).
std::optional<RemoteAction> remoteAction(std::string_view rawValue);

struct RemoteCommand {
    int64_t schemaVersion = 1;
    std::string id;
    RemoteAction action = RemoteAction::endBreak;
    Moment createdAt{};
    std::optional<int64_t> postponeMinutes;
    std::optional<int64_t> pauseMinutes;
    std::optional<std::vector<std::string>> addSites;
    std::optional<std::vector<BlockedApp>> addApps;
    std::optional<std::vector<std::string>> blocklist;
    std::optional<std::vector<BlockedApp>> appBlocklist;
    std::optional<std::vector<BreakWindow>> breaks;
    std::optional<std::vector<BlockRule>> rules;
    std::optional<std::string> focusName;
    std::optional<bool> autoAddWWW;

    // "schemaVersion", "id", "action" and "createdAt" are required; the rest may
    // be missing or null. Any schema version is accepted.
    static RemoteCommand decode(const json::Json& value);
    // Optional fields only when present.
    json::Json encode() const;

    bool operator==(const RemoteCommand&) const = default;
};

}  // namespace vantry
