#pragma once

#include <cstddef>

// The command document the companion app drops into the inbox: a verb and the
// fields that verb reads. Every optional field keeps its absence, so an absent
// list (leave that part alone) stays distinct from an empty one (empty it).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/allowance.hpp"
#include "core/block_rule.hpp"
#include "core/blocked_app.hpp"
#include "core/break_window.hpp"
#include "core/json_coding.hpp"

namespace vantry {

// The verbs of the command channel; the JSON form of each is its name.
enum class CommandAction {
    ping,
    setup,
    verify,
    update,
    postponeBreak,
    pause,
    deleteStatistics,
    addBlocked,
    resume,
    endBreak,
    uninstall,
    setNotifications,
    setBrowserDNSLock,
    setAllowance,
    use,
    lock,
    setDelay,
    cancel,
    // Takes sites and applications off the blocklists (password): `blocklist`, `appBlocklist`.
    removeBlocked,
    // Adds custom rules, or switches held ones on (no password: both only tighten): `rules`.
    addRules,
};

// The case whose name is exactly `rawValue` (letter case counts), or nothing.
std::optional<CommandAction> commandAction(std::string_view rawValue);
// The case's name.
std::string_view rawValue(CommandAction action);

struct CommandEnvelope {
    // The largest command file the daemon reads; a larger one is dropped unanswered.
    static constexpr size_t largestFile = 65536;

    std::string id;
    CommandAction action = CommandAction::ping;
    std::optional<std::string> password;
    std::optional<std::string> newPassword;
    std::optional<std::vector<std::string>> blocklist;
    std::optional<std::vector<BreakWindow>> breaks;
    std::optional<bool> autoAddWWW;
    std::optional<std::string> focusName;
    std::optional<std::vector<BlockedApp>> appBlocklist;
    std::optional<std::vector<BlockRule>> rules;
    std::optional<int64_t> postponeMinutes;
    std::optional<int64_t> pauseMinutes;
    std::optional<std::string> setupToken;
    std::optional<bool> purge;
    std::optional<bool> notifications;
    std::optional<bool> lockBrowserDNS;
    // setAllowance: the allowance to set; 0 minutes removes it.
    std::optional<Allowance> allowance;
    // use: the site or application as typed, the minutes asked, and whether to end its opening.
    std::optional<std::string> target;
    std::optional<int64_t> useMinutes;
    std::optional<bool> endUse;
    std::optional<std::vector<std::string>> allowlist;
    // lock: the moment it ends, or its length in minutes from now; setDelay: the delay's minutes.
    std::optional<Moment> until;
    std::optional<int64_t> minutes;

    // "id" and "action" are required; a null counts as missing; a value of the
    // wrong type, an unknown action or a member record that fails to decode fails
    // the whole envelope. Unknown keys are ignored.
    static CommandEnvelope decode(const json::Json& value);
    // "id" and "action" always, every optional field only when present.
    json::Json encode() const;

    bool operator==(const CommandEnvelope&) const = default;
};

}  // namespace vantry
