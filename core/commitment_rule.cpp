#include "core/commitment_rule.hpp"

#include <algorithm>
#include <bitset>
#include <unordered_set>

#include "core/command_sanitizing.hpp"

namespace vantry::CommitmentRule {

namespace {

constexpr int minutesPerDay = 24 * 60;
constexpr int minutesPerWeek = 7 * minutesPerDay;

// The minutes of the week (Sunday 00:00 first) that the windows make breaks of.
using WeekMinutes = std::bitset<minutesPerWeek>;

WeekMinutes breakMinutes(const std::vector<BreakWindow>& windows) {
    WeekMinutes covered;
    for (const BreakWindow& window : windows) {
        const std::optional<int> start = window.startMinutes();
        const std::optional<int> duration = window.durationMinutes();
        if (!start || !duration) continue;
        for (int weekday = 1; weekday <= 7; ++weekday) {
            if (!window.applies(weekday)) continue;
            const int first = (weekday - 1) * minutesPerDay + *start;
            for (int minute = 0; minute < *duration; ++minute) covered.set((first + minute) % minutesPerWeek);
        }
    }
    return covered;
}

bool breaksLoosen(const std::vector<BreakWindow>& before, const std::vector<BreakWindow>& requested,
                  bool overrides) {
    const std::vector<BreakWindow> after = validWindows(requested);
    if (after == before) return false;
    if (overrides) return true;
    const WeekMinutes added = breakMinutes(after) & ~breakMinutes(before);
    return added.any();
}

// Whether some of `before` is missing from `after`, both sorted lists of domains.
bool dropsAny(const std::vector<std::string>& before, const std::vector<std::string>& sortedAfter) {
    return std::any_of(before.begin(), before.end(), [&](const std::string& site) {
        return !std::binary_search(sortedAfter.begin(), sortedAfter.end(), site);
    });
}

std::unordered_set<std::string> appKeys(const std::vector<BlockedApp>& apps) {
    std::unordered_set<std::string> keys;
    for (const BlockedApp& app : apps) keys.insert(applicationKey(app.bundlePath, app.name));
    return keys;
}

bool dropsAnyApp(const std::vector<BlockedApp>& before, const std::vector<BlockedApp>& after) {
    const std::unordered_set<std::string> kept = appKeys(after);
    return std::any_of(before.begin(), before.end(), [&](const BlockedApp& app) {
        return !kept.contains(applicationKey(app.bundlePath, app.name));
    });
}

// A rule in force loosens when it goes, is turned off, changes when it applies or loses a site
// or an application; a rule that blocks nothing holds nothing back.
bool rulesLoosen(const std::vector<BlockRule>& before, const std::vector<BlockRule>& requested) {
    const std::vector<BlockRule> after = sanitizeRules(requested);
    return std::any_of(before.begin(), before.end(), [&](const BlockRule& rule) {
        if (!rule.enabled || (rule.websites.empty() && rule.apps.empty())) return false;
        const auto kept = std::find_if(after.begin(), after.end(),
                                       [&](const BlockRule& next) { return next.id == rule.id; });
        if (kept == after.end() || !kept->enabled || !(kept->timing == rule.timing)) return true;
        return dropsAny(rule.websites, kept->websites) || dropsAnyApp(rule.apps, kept->apps);
    });
}

// While an allow list is in force every other site is refused: emptying it, or allowing a
// site it did not, lets more through. Narrowing it only refuses more.
bool allowListLoosens(const std::vector<std::string>& before, const std::vector<std::string>& requested) {
    if (before.empty()) return false;
    const std::vector<std::string> after = sanitizeBlocklist(requested);
    if (after.empty()) return true;
    std::vector<std::string> sortedBefore = before;
    std::sort(sortedBefore.begin(), sortedBefore.end());
    return dropsAny(after, sortedBefore);
}

bool updateLoosens(const CommandEnvelope& command, const InForce& inForce) {
    const StoredConfig& config = inForce.config;
    if (command.blocklist && dropsAny(config.blocklist, sanitizeBlocklist(*command.blocklist))) return true;
    if (command.appBlocklist && dropsAnyApp(config.appBlocklist, sanitizeApps(*command.appBlocklist)))
        return true;
    if (command.autoAddWWW && config.autoAddWWW && !*command.autoAddWWW) return true;
    if (command.breaks && breaksLoosen(config.breaks, *command.breaks, inForce.overrides)) return true;
    if (command.rules && rulesLoosen(config.rules, *command.rules)) return true;
    return command.allowlist && allowListLoosens(config.allowlist, *command.allowlist);
}

bool allowanceLoosens(const CommandEnvelope& command, const StoredConfig& config) {
    if (!command.allowance) return false;
    const Allowance& asked = *command.allowance;
    if (asked.minutes < 0 || asked.minutes > Allowance::mostMinutes) return false;
    const std::optional<Allowance> allowance = Allowance::named(asked.kind, asked.name, asked.minutes);
    return allowance && loosens(config.allowances, settingAllowance(config.allowances, *allowance));
}

// The end a lock command asks for, or nothing when it names none.
std::optional<Moment> requestedLockEnd(const CommandEnvelope& command, Moment now) {
    if (command.until) return command.until;
    if (command.minutes && *command.minutes > 0) return Calendar::addingMinutes(now, *command.minutes);
    return std::nullopt;
}

}  // namespace

bool loosens(const CommandEnvelope& command, const InForce& inForce, Moment now) {
    const StoredConfig& config = inForce.config;
    switch (command.action) {
        case CommandAction::pause:
            return command.pauseMinutes.value_or(0) >= 1;
        case CommandAction::update:
            return updateLoosens(command, inForce);
        case CommandAction::setAllowance:
            return allowanceLoosens(command, config);
        case CommandAction::setBrowserDNSLock:
            return command.lockBrowserDNS == false && config.lockBrowserDNS;
        case CommandAction::uninstall:
        // Whatever it names is taken off the block, if held (one that names nothing held is
        // refused anyway).
        case CommandAction::removeBlocked:
            return true;
        case CommandAction::lock: {
            const std::optional<Moment> end = requestedLockEnd(command, now);
            return end && config.commitment.lockedAt(now) && *end < *config.commitment.lockedUntil;
        }
        case CommandAction::setDelay:
            return command.minutes && *command.minutes >= 0 &&
                   *command.minutes < config.commitment.delayMinutes;
        case CommandAction::ping:
        case CommandAction::setup:
        case CommandAction::verify:
        case CommandAction::postponeBreak:
        case CommandAction::deleteStatistics:
        case CommandAction::addBlocked:
        case CommandAction::resume:
        case CommandAction::endBreak:
        case CommandAction::setNotifications:
        case CommandAction::use:
        case CommandAction::cancel:
        case CommandAction::addRules:
            return false;
    }
    return false;
}

Ruling judge(const CommandEnvelope& command, const InForce& inForce, Moment now, const Calendar& calendar) {
    const StoredConfig& config = inForce.config;
    const CommitmentLock& lock = config.commitment;
    const bool locked = lock.lockedAt(now);
    // Without a lock nothing needs judging (an update of a long blocklist is not compared twice).
    if (!config.isConfigured() || (!locked && lock.delayMinutes == 0) || !loosens(command, inForce, now))
        return {};
    if (locked) {
        return {.kind = Ruling::Kind::refused,
                .refusal = "Locked until " + momentText(*lock.lockedUntil, now, calendar) +
                           " \u2014 only stricter changes are accepted"};
    }
    if (lock.delayMinutes > 0)
        return {.kind = Ruling::Kind::pending,
                .takesEffectAt = Calendar::addingMinutes(now, lock.delayMinutes)};
    return {};
}

std::string momentText(Moment moment, Moment now, const Calendar& calendar) {
    const std::string clock = calendar.clockTime(moment);
    const std::string day = calendar.dayKey(moment);
    return day == calendar.dayKey(now) ? clock : day + " " + clock;
}

CommitmentStatus standing(const CommitmentLock& lock, std::span<const PendingRequest> pending, Moment now) {
    CommitmentStatus status;
    if (lock.lockedAt(now)) status.lockedUntil = lock.lockedUntil;
    status.delayMinutes = lock.delayMinutes;
    for (const PendingRequest& request : pending) {
        PendingSummary summary = request.summary();
        // What waits for its moment also waits for a lock to end.
        if (status.lockedUntil) summary.takesEffectAt = std::max(summary.takesEffectAt, *status.lockedUntil);
        status.pending.push_back(std::move(summary));
    }
    return status;
}

}  // namespace vantry::CommitmentRule
