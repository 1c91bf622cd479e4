#include "ctl/rules_command.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/stored_config.hpp"
#include "core/unicode_text.hpp"
#include "ctl/break_argument.hpp"
#include "ctl/list_command.hpp"

namespace vantry::ctl::subcommand {

namespace {

// The options that say when an added rule blocks; at most one of them.
RuleTiming timingOf(const Arguments& arguments) {
    std::vector<RuleTiming> chosen;
    if (arguments.has("always")) chosen.push_back(RuleTiming::always());
    if (arguments.has("during-focus")) chosen.push_back(RuleTiming::duringFocus());
    if (arguments.has("during-breaks")) chosen.push_back(RuleTiming::duringBreaks());
    if (arguments.has("at")) {
        std::vector<BreakWindow> windows;
        for (const std::string& text : arguments.values("at")) {
            try {
                windows.push_back(parseBreakArgument(text));
            } catch (const std::invalid_argument& error) {
                throw UsageError(error.what());
            }
        }
        chosen.push_back(RuleTiming::windows(std::move(windows)));
    }
    if (chosen.size() > 1)
        throw UsageError("--always, --during-focus, --during-breaks and --at exclude each other");
    return chosen.empty() ? RuleTiming::always() : chosen.front();
}

// The one rule of that name (trimmed, any letter case).
std::vector<BlockRule>::iterator named(std::vector<BlockRule>& rules, const std::string& name) {
    const std::string key = lowercased(name);
    const auto matches = [&](const BlockRule& rule) { return lowercased(rule.displayName()) == key; };
    const auto found = std::find_if(rules.begin(), rules.end(), matches);
    if (found == rules.end())
        throw std::runtime_error("there is no rule named \u201c" + name + "\u201d (see vantryctl rules)");
    if (std::find_if(found + 1, rules.end(), matches) != rules.end())
        throw std::runtime_error("several rules are named \u201c" + name +
                                 "\u201d: rename them with vantryctl update --file");
    return found;
}

}  // namespace

int rules(Session& session) {
    const Arguments& arguments = session.arguments;
    const std::vector<std::string>& operands = arguments.positional();
    const bool adding = !operands.empty() && operands[0] == "add";
    if (!adding && (arguments.has("site") || arguments.has("app") || arguments.has("always") ||
                    arguments.has("during-focus") || arguments.has("during-breaks") || arguments.has("at"))) {
        throw UsageError("--site, --app and the timing options go with rules add");
    }
    if (operands.size() == 1) throw UsageError("name the rule: vantryctl rules " + operands[0] + " NAME");
    StoredConfig config = readConfiguration(session.context.paths, false);
    if (operands.empty()) {
        session.context.out << (session.json() ? json::encode(listJson(config, "rules")) + "\n"
                                               : listText(config, "rules"));
        return exitSuccess;
    }
    const std::string& verb = operands[0];
    const std::string& name = operands[1];
    CommandEnvelope envelope;
    if (adding) {
        BlockRule rule;
        rule.name = name;
        rule.timing = timingOf(arguments);
        rule.websites = arguments.values("site");
        for (const std::string& app : arguments.values("app")) {
            BlockedApp blocked;
            blocked.name = app;
            rule.apps.push_back(std::move(blocked));
        }
        if (rule.websites.empty() && rule.apps.empty())
            throw UsageError("a rule blocks something: give --site or --app");
        envelope.action = CommandAction::addRules;
        envelope.rules = std::vector<BlockRule>{std::move(rule)};
        return session.report(session.send(envelope), "Rule added.");
    }
    if (verb == "enable") {
        BlockRule rule = *named(config.rules, name);
        rule.enabled = true;
        envelope.action = CommandAction::addRules;
        envelope.rules = std::vector<BlockRule>{std::move(rule)};
        return session.report(session.send(envelope), "Rule switched on.");
    }
    if (verb != "disable" && verb != "remove")
        throw UsageError("rules takes add, enable, disable or remove, not \"" + verb + "\"");
    // Loosening: the whole list of rules, changed, through the password's update.
    std::vector<BlockRule> changed = config.rules;
    const auto rule = named(changed, name);
    if (verb == "disable") {
        rule->enabled = false;
    } else {
        changed.erase(rule);
    }
    envelope.action = CommandAction::update;
    envelope.rules = std::move(changed);
    envelope.password = session.passwords().current();
    return session.report(session.send(envelope), verb == "disable" ? "Rule switched off." : "Rule removed.");
}

}  // namespace vantry::ctl::subcommand
