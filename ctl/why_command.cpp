#include "ctl/why_command.hpp"

#include <algorithm>
#include <cstdio>

#include "core/command_sanitizing.hpp"
#include "core/daemon_state.hpp"
#include "core/display_text.hpp"
#include "core/domain_set.hpp"
#include "core/joined.hpp"
#include "core/pause_state.hpp"
#include "core/platform_catalog.hpp"
#include "core/schedule_engine.hpp"
#include "core/unicode_text.hpp"
#include "ctl/list_command.hpp"

namespace vantry::ctl {

namespace {

std::string timeText(Moment moment, const Calendar& calendar) {
    const Calendar::Components at = calendar.components(moment);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", at.year, at.month, at.day, at.hour,
                  at.minute);
    return text;
}

bool covers(std::string_view site, std::string_view domain) {
    return domain == site || (domain.size() > site.size() && domain.ends_with(site) &&
                              domain[domain.size() - site.size() - 1] == '.');
}

// Whether a listed site blocks `domain`: itself, its www. twin, or one of its platform's companions.
bool siteBlocks(const std::string& listed, const std::string& domain, bool autoWWW) {
    if (covers(listed, domain)) return true;
    if (autoWWW && !listed.starts_with("www.") && covers("www." + listed, domain)) return true;
    const std::vector<std::string> companions = PlatformCatalog::companions(listed);
    return std::any_of(companions.begin(), companions.end(),
                       [&](const std::string& companion) { return covers(companion, domain); });
}

bool inList(const NameList& names, std::string_view domain) {
    return longestCovering(
        domain, [&](std::string_view name) { return std::binary_search(names.begin(), names.end(), name); });
}

}  // namespace

json::Json WhyAnswer::encode() const {
    return {{"name", name}, {"blocked", blocked}, {"by", by}, {"text", text}};
}

WhyAnswer why(const std::string& typed, const WhyFacts& facts, Moment now, const Calendar& calendar) {
    const StoredConfig& config = facts.config;
    const Enforcement atNow =
        ScheduleEngine::enforcement(now, config, facts.overrides, facts.pausedUntil, calendar);
    const std::optional<std::string> domain = siteDomain(typed);
    WhyAnswer answer;
    answer.name = domain.value_or(trimmingSpacesAndTabs(typed));
    const std::string key = lowercased(answer.name);
    const auto appNamed = [&](const BlockedApp& app) { return lowercased(app.name) == key; };

    // What would block it: the blocklists, and the rules (active now or not).
    bool byBase = false;
    if (domain) {
        for (const std::string& listed : config.blocklist) {
            if (siteBlocks(listed, *domain, config.autoAddWWW)) {
                answer.by.push_back("the blocklist entry " + listed);
                byBase = true;
                break;
            }
        }
    } else if (std::any_of(config.appBlocklist.begin(), config.appBlocklist.end(), appNamed)) {
        answer.by.push_back("the list of applications");
        byBase = true;
    }
    std::vector<std::string> activeRules;
    for (const BlockRule& rule : config.rules) {
        if (!rule.enabled) continue;
        const bool names = domain ? std::any_of(rule.websites.begin(), rule.websites.end(),
                                                [&](const std::string& site) {
                                                    return siteBlocks(site, *domain, config.autoAddWWW);
                                                })
                                  : std::any_of(rule.apps.begin(), rule.apps.end(), appNamed);
        if (!names) continue;
        answer.by.push_back("the rule \u201c" + rule.displayName() + "\u201d");
        if (ScheduleEngine::isActive(rule.timing, now, atNow.phase, calendar))
            activeRules.push_back(answer.by.back());
    }
    const bool allowListBlocks = domain && atNow.allowed && !inList(*atNow.allowed, *domain);
    if (allowListBlocks) answer.by.push_back("allow-list focus (it is not an allowed site)");

    answer.blocked = domain ? inList(*atNow.domains, *domain) || allowListBlocks
                            : std::any_of(atNow.apps.begin(), atNow.apps.end(), appNamed);
    std::string opened;
    for (const AllowanceState& allowance : facts.allowances) {
        if (allowance.openUntil && *allowance.openUntil > now && lowercased(allowance.name) == key) {
            answer.blocked = false;
            opened = "open through its allowance until " + timeText(*allowance.openUntil, calendar);
        }
    }

    if (!atNow.configured) {
        answer.blocked = false;
        answer.text = "vantry is not set up: nothing is blocked.";
    } else if (answer.by.empty()) {
        answer.text = answer.name + " is not blocked: no list or rule names it.";
    } else if (answer.blocked) {
        answer.text = answer.name + " is blocked now, by " +
                      joined(activeRules.empty() ? std::vector<std::string>{answer.by.front()} : activeRules,
                             " and by ") +
                      ".";
        if (const ConcreteBreak* next = atNow.phase.nextBreak(); next && activeRules.empty())
            answer.text += " The next break starts at " + timeText(next->start(), calendar) + ".";
    } else if (!opened.empty()) {
        answer.text = answer.name + " is " + opened + ".";
    } else if (atNow.pausedUntil) {
        answer.text = answer.name + " is not blocked now: blocking is paused until " +
                      timeText(*atNow.pausedUntil, calendar) + "; then " + answer.by.front() + " blocks it.";
    } else if (const ConcreteBreak* current = atNow.phase.currentBreak(); current && byBase) {
        answer.text = answer.name + " is not blocked now: on a break until " +
                      timeText(current->end(), calendar) + "; then " + answer.by.front() +
                      " blocks it again.";
    } else {
        answer.text = answer.name + " is not blocked now: " + joined(answer.by, " and ") +
                      (answer.by.size() == 1 ? " blocks" : " block") + " it only at other times.";
    }
    return answer;
}

namespace subcommand {

int why(Session& session) {
    Context& context = session.context;
    const VantryPaths& paths = context.paths;
    WhyFacts facts;
    facts.config = readConfiguration(paths);
    // Without them, the schedule as configured: no postponement, no pause, no opening.
    try {
        facts.overrides = OverrideSheet::load(paths.overridesFile()).overrides;
    } catch (const std::exception&) {
        // None or unreadable: no postponement.
    }
    try {
        facts.pausedUntil = PauseState::load(paths.pauseFile()).until;
    } catch (const std::exception&) {
        // None or unreadable: no pause.
    }
    try {
        facts.allowances = DaemonState::load(paths.stateFile()).allowances;
    } catch (const std::exception&) {
        // No heartbeat: no opening.
    }
    const WhyAnswer answer =
        why(session.arguments.positional().at(0), facts, context.now(), context.calendar);
    if (session.json()) {
        context.out << json::encode(answer.encode()) << '\n';
    } else {
        context.out << answer.text << '\n';
    }
    return exitSuccess;
}

}  // namespace subcommand

}  // namespace vantry::ctl
