#include "ctl/list_command.hpp"

#include <algorithm>

#include "core/joined.hpp"
#include "ctl/text_format.hpp"

namespace vantry::ctl {

namespace {

void requireSection(const std::string& section) {
    if (section.empty() ||
        std::find(std::begin(listSections), std::end(listSections), section) != std::end(listSections)) {
        return;
    }
    throw UsageError("there is no list \"" + section +
                     "\" (sites, apps, breaks, rules, allowances or allow)");
}

std::string daysText(const std::optional<std::vector<int64_t>>& days) {
    if (!days) return "every day";
    std::vector<std::string> names;
    for (const int64_t day : *days) names.emplace_back(weekdayShortName(day));
    return joined(names, ",");
}

std::string timingText(const RuleTiming& timing) {
    switch (timing.kind()) {
        case RuleTiming::Kind::duringFocus:
            return "during focus";
        case RuleTiming::Kind::duringBreaks:
            return "during breaks";
        case RuleTiming::Kind::always:
            return "always";
        case RuleTiming::Kind::windows: {
            std::vector<std::string> windows;
            for (const BreakWindow& window : timing.windowList())
                windows.push_back(window.start + "-" + window.end + " " + daysText(window.days));
            return "at " + joined(windows, "; ");
        }
    }
    return "";
}

std::vector<std::string> lines(const StoredConfig& config, const std::string& section) {
    std::vector<std::string> result;
    if (section == "sites") return config.blocklist;
    if (section == "allow") return config.allowlist;
    if (section == "apps") {
        for (const BlockedApp& app : config.appBlocklist)
            result.push_back(app.name + (app.bundlePath ? " (" + *app.bundlePath + ")" : ""));
    } else if (section == "breaks") {
        for (const BreakWindow& window : config.breaks)
            result.push_back(window.start + "-" + window.end + ", " + daysText(window.days) + ": " +
                             window.displayName());
    } else if (section == "rules") {
        for (const BlockRule& rule : config.rules) {
            result.push_back(
                rule.displayName() + (rule.enabled ? "" : " (off)") + ", " + timingText(rule.timing) + ": " +
                joined(rule.websites, ", ") +
                (rule.apps.empty() ? "" : (rule.websites.empty() ? "" : "; ") + std::string("apps ")) + [&] {
                    std::vector<std::string> names;
                    for (const BlockedApp& app : rule.apps) names.push_back(app.name);
                    return joined(names, ", ");
                }());
        }
    } else if (section == "allowances") {
        for (const Allowance& allowance : config.allowances)
            result.push_back(allowance.name + (allowance.kind == Allowance::Kind::app ? " (app)" : "") +
                             ", " + std::to_string(allowance.minutes) + " min a day");
    }
    return result;
}

}  // namespace

std::string listText(const StoredConfig& config, const std::string& section) {
    requireSection(section);
    std::string text;
    for (const char* name : listSections) {
        if (!section.empty() && section != name) continue;
        const std::vector<std::string> shown = lines(config, name);
        text +=
            std::string(name) + " (" + std::to_string(shown.size()) + ")" + (shown.empty() ? "\n" : ":\n");
        for (const std::string& line : shown) text += "  " + line + "\n";
    }
    return text;
}

json::Json listJson(const StoredConfig& config, const std::string& section) {
    requireSection(section);
    const json::Json all = config.publicCopy().encode();
    // The configuration's own keys for each section.
    const std::pair<const char*, const char*> keys[] = {
        {"sites", "blocklist"}, {"apps", "appBlocklist"},     {"breaks", "breaks"},
        {"rules", "rules"},     {"allowances", "allowances"}, {"allow", "allowlist"}};
    json::Json result = json::Json::object();
    for (const auto& [name, key] : keys) {
        if (!section.empty() && section != name) continue;
        const json::Json* value = json::field(all, key);
        result[name] = value ? *value : json::Json::array();
    }
    return result;
}

StoredConfig readConfiguration(const VantryPaths& paths, bool withBlocklist) {
    try {
        return withBlocklist ? StoredConfig::load(paths.configFile())
                             : StoredConfig::loadWithoutBlocklist(paths.configFile());
    } catch (const std::exception& error) {
        throw std::runtime_error("cannot read the configuration at " + paths.configFile().string() +
                                 " (is vantry set up?): " + error.what());
    }
}

namespace subcommand {

int list(Session& session) {
    const std::vector<std::string>& operands = session.arguments.positional();
    const std::string section = operands.empty() ? "" : operands[0];
    requireSection(section);
    const StoredConfig config = readConfiguration(session.context.paths);
    if (session.json()) {
        session.context.out << json::encode(listJson(config, section)) << '\n';
    } else {
        session.context.out << listText(config, section);
    }
    return exitSuccess;
}

}  // namespace subcommand

}  // namespace vantry::ctl
