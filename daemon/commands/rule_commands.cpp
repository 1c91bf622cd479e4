#include "daemon/commands/rule_commands.hpp"

#include <algorithm>

#include "core/command_sanitizing.hpp"
#include "daemon/base/log.hpp"
#include "daemon/commands/schedule_commands.hpp"
#include "daemon/config/config_store.hpp"

namespace vantry {

namespace {

std::string counted(size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

RuleCommands::RuleCommands(CommandServices services) : _services(services) {}

CommandResponse RuleCommands::addRules(const CommandEnvelope& envelope, DueWork& due) {
    const StoredConfig& config = _services.store.config();
    if (!config.isConfigured())
        return CommandResponse::failure(envelope.id, "Vantry is not configured yet \u2014 run Setup first.");
    if (!envelope.rules || envelope.rules->empty())
        return CommandResponse::failure(envelope.id, "Name a rule to add or to switch on.");

    DroppedNames dropped;
    StoredConfig changed = config;
    size_t added = 0;
    size_t switchedOn = 0;
    for (BlockRule& rule : sanitizeRules(*envelope.rules, dropped.collector())) {
        const auto existing = std::find_if(changed.rules.begin(), changed.rules.end(),
                                           [&](const BlockRule& held) { return held.id == rule.id; });
        if (existing == changed.rules.end()) {
            changed.rules.push_back(std::move(rule));
            ++added;
            continue;
        }
        BlockRule asHeld = rule;
        asHeld.enabled = existing->enabled;
        if (asHeld != *existing || (existing->enabled && !rule.enabled)) {
            return CommandResponse::failure(
                envelope.id, "Changing or switching off the rule \u201c" + existing->displayName() +
                                 "\u201d loosens the block: it needs the password (an update).");
        }
        if (rule.enabled && !existing->enabled) {
            existing->enabled = true;
            ++switchedOn;
        }
    }
    CommandResponse answer = CommandResponse::success(envelope.id, "Nothing to change.");
    if (added + switchedOn > 0) {
        if (Status saved = _services.store.replaceConfig(std::move(changed)); !saved.ok())
            return unsavedChange(envelope, saved);
        due.heartbeat = true;
        log("rules: " + std::to_string(added) + " added, " + std::to_string(switchedOn) + " switched on");
        answer.info = "Added " + counted(added, "rule", "rules") + ", switched on " +
                      counted(switchedOn, "rule", "rules") + ".";
    }
    if (!dropped.empty()) {
        *answer.info += " Not taken: " + dropped.text() + ".";
        answer.refused = dropped.described();
    }
    return answer;
}

}  // namespace vantry
