#include "daemon/commands/allowance_commands.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/checked_calendar.hpp"
#include "core/hosts_file.hpp"
#include "core/protected_apps.hpp"
#include "daemon/base/log.hpp"
#include "daemon/commands/command_authority.hpp"
#include "daemon/commands/schedule_commands.hpp"
#include "daemon/config/allowance_openings.hpp"
#include "daemon/config/config_store.hpp"

namespace vantry {

namespace {

constexpr std::string_view notConfigured = "Vantry is not configured yet \u2014 run Setup first.";

std::string minutesText(int64_t minutes) {
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

// A span of whole seconds: "5 minutes", "40 seconds", "4 minutes 10 seconds".
std::string spanText(int64_t seconds) {
    const int64_t minutes = seconds / 60;
    const int64_t rest = seconds % 60;
    const std::string restText = std::to_string(rest) + (rest == 1 ? " second" : " seconds");
    if (rest == 0) return minutesText(minutes);
    return minutes == 0 ? restText : minutesText(minutes) + " " + restText;
}

// Whether the configuration blocks `target` at some time: a listed site or application.
bool isConfiguredTarget(const StoredConfig& config, std::string_view target) {
    // A target that normalizes to a domain but is not on the blocklist still falls through to the
    // applications, since an application's name may also look like a host name.
    if (const std::optional<std::string> domain = HostsFile::normalizeDomain(target)) {
        if (std::find(config.blocklist.begin(), config.blocklist.end(), *domain) != config.blocklist.end())
            return true;
    }
    // This allowance is never stored; its zero minutes mean nothing here. It exists so that
    // isNamedBy decides the match, the same test setAllowance uses to find an existing entry.
    const Allowance asApp{Allowance::Kind::app, std::string(target), 0};
    return std::any_of(config.appBlocklist.begin(), config.appBlocklist.end(),
                       [&](const BlockedApp& app) { return asApp.isNamedBy(app.name); });
}

// Why an allowance of `allowance` would open nothing: what it names is not blocked, or only a
// parent of it is (which blocks it with all its sub-domains); nothing when it opens something.
std::optional<std::string> opensNothing(const StoredConfig& config, const Allowance& allowance) {
    std::vector<std::string_view> sites(config.blocklist.begin(), config.blocklist.end());
    std::vector<std::string_view> apps;
    for (const BlockedApp& app : config.appBlocklist) apps.push_back(app.name);
    for (const BlockRule& rule : config.rules) {
        sites.insert(sites.end(), rule.websites.begin(), rule.websites.end());
        for (const BlockedApp& app : rule.apps) apps.push_back(app.name);
    }
    if (allowance.kind == Allowance::Kind::app) {
        if (std::any_of(apps.begin(), apps.end(),
                        [&](std::string_view name) { return allowance.isNamedBy(name); }))
            return std::nullopt;
        return allowance.name + " is not blocked: an allowance opens only a blocked application.";
    }
    if (std::find(sites.begin(), sites.end(), allowance.name) != sites.end()) return std::nullopt;
    for (const std::string_view site : sites) {
        if (allowance.name.size() > site.size() && allowance.name.ends_with(site) &&
            allowance.name[allowance.name.size() - site.size() - 1] == '.') {
            return allowance.name + " is blocked with " + std::string(site) +
                   ", which its allowance would not open: give the allowance to " + std::string(site) + ".";
        }
    }
    return allowance.name + " is not blocked: an allowance opens only a blocked site.";
}

}  // namespace

AllowanceCommands::AllowanceCommands(CommandServices services) : _services(services) {}

CommandResponse AllowanceCommands::setAllowance(const CommandEnvelope& envelope, DueWork& due) {
    const StoredConfig& config = _services.store.config();
    if (!config.isConfigured()) return CommandResponse::failure(envelope.id, std::string(notConfigured));
    if (!envelope.allowance) return CommandResponse::failure(envelope.id, "Malformed command");
    const Allowance& asked = *envelope.allowance;
    if (asked.minutes < 0 || asked.minutes > Allowance::mostMinutes) {
        return CommandResponse::failure(
            envelope.id,
            "An allowance is from 0 to " + std::to_string(Allowance::mostMinutes) + " minutes a day.");
    }
    const std::optional<Allowance> allowance = Allowance::named(asked.kind, asked.name, asked.minutes);
    if (!allowance) {
        return CommandResponse::failure(envelope.id,
                                        asked.kind == Allowance::Kind::site
                                            ? "\u201c" + asked.name + "\u201d is not a host name."
                                            : "An application's allowance needs its name.");
    }
    if (allowance->kind == Allowance::Kind::app &&
        ProtectedApps::isProtected(allowance->name, std::nullopt)) {
        return CommandResponse::failure(envelope.id, allowance->name + " is never blocked.");
    }
    if (allowance->minutes > 0) {
        if (std::optional<std::string> nothing = opensNothing(config, *allowance))
            return CommandResponse::failure(envelope.id, std::move(*nothing));
    }

    StoredConfig changed = config;
    changed.allowances = settingAllowance(config.allowances, *allowance);
    if (changed.allowances == config.allowances)
        return CommandResponse::success(envelope.id, "Nothing to change.");
    if (loosens(config.allowances, changed.allowances)) {
        if (!config.password) return CommandResponse::failure(envelope.id, std::string(notConfigured));
        if (std::optional<std::string> refusal = _services.authority.passwordCheck(envelope, config.password))
            return CommandResponse::failure(envelope.id, std::move(*refusal));
    }
    if (Status saved = _services.store.replaceConfig(std::move(changed)); !saved.ok())
        return unsavedChange(envelope, saved);
    due.heartbeat = true;
    if (allowance->minutes == 0) {
        log("allowance removed: " + allowance->name);
        return CommandResponse::success(envelope.id, "The allowance for " + allowance->name + " is removed.");
    }
    log("allowance set: " + allowance->name + ", " + minutesText(allowance->minutes) + " a day");
    return CommandResponse::success(
        envelope.id, allowance->name + " may be opened for " + minutesText(allowance->minutes) + " a day.");
}

CommandResponse AllowanceCommands::use(const CommandEnvelope& envelope, DueWork& due) {
    const StoredConfig& config = _services.store.config();
    if (!config.isConfigured()) return CommandResponse::failure(envelope.id, std::string(notConfigured));
    if (!envelope.target) return CommandResponse::failure(envelope.id, "Malformed command");
    const std::string& target = *envelope.target;
    const Allowance* allowance = findAllowance(config.allowances, target);
    if (!allowance) {
        return CommandResponse::failure(
            envelope.id,
            isConfiguredTarget(config, target)
                ? target + " has no daily allowance."
                : "\u201c" + target + "\u201d is neither a blocked site nor a blocked application.");
    }
    if (envelope.endUse.value_or(false)) return endUse(envelope, *allowance, due);
    if (envelope.useMinutes && *envelope.useMinutes <= 0)
        return CommandResponse::failure(envelope.id, "The minutes must be a positive number.");

    const Calendar calendar = _services.calendar();
    const AllowanceOpenings::Use outcome =
        _services.allowances.open(*allowance, envelope.useMinutes, _services.now());
    if (!outcome.stored.ok()) return unsavedChange(envelope, outcome.stored);
    const AllowanceOpening& opening = outcome.use.opening;
    switch (outcome.use.result) {
        case AllowanceLedger::UseResult::alreadyOpen:
            return CommandResponse::failure(envelope.id, allowance->name + " is already open until " +
                                                             calendar.clockTime(opening.until) + ".");
        case AllowanceLedger::UseResult::nothingLeft:
            return CommandResponse::failure(envelope.id, nothingLeft(*allowance));
        case AllowanceLedger::UseResult::opened:
            break;
    }
    due.heartbeat = true;
    const int64_t granted = int64_t(std::llround(secondsBetween(opening.start, opening.until)));
    if (envelope.useMinutes && *envelope.useMinutes * 60 > granted) {
        return CommandResponse::success(
            envelope.id, allowance->name + " is open for " + spanText(granted) +
                             ", all that is left of today's allowance (" + minutesText(*envelope.useMinutes) +
                             " asked for), until " + calendar.clockTime(opening.until) + ".");
    }
    const int64_t left = _services.allowances.secondsLeft(*allowance, _services.now()) / 60;
    return CommandResponse::success(envelope.id, allowance->name + " is open for " + spanText(granted) +
                                                     ", until " + calendar.clockTime(opening.until) + " (" +
                                                     minutesText(left) + " left today).");
}

CommandResponse AllowanceCommands::endUse(const CommandEnvelope& envelope, const Allowance& allowance,
                                          DueWork& due) {
    if (!_services.allowances.end(allowance.name, _services.now()))
        return CommandResponse::failure(envelope.id, allowance.name + " is not open.");
    due.heartbeat = true;
    due.statisticsFlush = true;
    // Read after the opening has ended, so the answer reflects the state the end left behind. Less
    // than a minute reads as 0 minutes.
    const int64_t left = _services.allowances.secondsLeft(allowance, _services.now()) / 60;
    return CommandResponse::success(envelope.id, allowance.name + " is blocked again; " + minutesText(left) +
                                                     " of today's allowance left.");
}

std::string AllowanceCommands::nothingLeft(const Allowance& allowance) const {
    const Calendar calendar = _services.calendar();
    const Moment now = _services.now();
    std::string text =
        "No minutes of " + allowance.name + " are left today; the allowance resets at midnight";
    // Going to the same time tomorrow and then back to the start of that day finds the coming
    // midnight without assuming a day of 24 hours. If either step gives nothing, the answer simply
    // leaves out the waiting time.
    const std::optional<Moment> tomorrow = checkedAddingDays(calendar, now, 1);
    if (const std::optional<Moment> midnight =
            tomorrow ? checkedStartOfDay(calendar, *tomorrow) : std::nullopt) {
        // Rounds up, so the wait is never understated: 61 seconds give (61 + 59) / 60 = 2 minutes.
        // The lower bound of 1 keeps "0 min" from appearing right at midnight.
        const int64_t minutes = std::max<int64_t>(1, int64_t(secondsBetween(now, *midnight) + 59) / 60);
        // The hours appear only from 60 minutes on: 90 becomes "1 h 30 min", 45 stays "45 min".
        text += " (in " + (minutes >= 60 ? std::to_string(minutes / 60) + " h " : std::string()) +
                std::to_string(minutes % 60) + " min)";
    }
    return text + ".";
}

}  // namespace vantry
