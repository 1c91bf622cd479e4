#include "core/schedule_engine.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/allow_list.hpp"
#include "core/checked_calendar.hpp"
#include "core/hosts_file.hpp"
#include "core/platform_catalog.hpp"
#include "core/unicode_text.hpp"

namespace vantry::ScheduleEngine {

namespace {

constexpr int64_t minutesPerDay = 1440;

// One day onto which the windows are laid.
struct LayoutDay {
    Moment start;
    int weekday;
    std::string key;
};

std::optional<LayoutDay> layoutDay(Moment around, int64_t offset, const Calendar& calendar) {
    const std::optional<Moment> moment = checkedAddingDays(calendar, around, offset);
    if (!moment) return std::nullopt;
    const std::optional<Moment> start = checkedStartOfDay(calendar, *moment);
    if (!start) return std::nullopt;
    return LayoutDay{*start, calendar.weekday(*start), OverrideSheet::dayKey(*start, calendar)};
}

// The occurrence of `window` on `day`, with its overrides applied, or nothing.
std::optional<ConcreteBreak> occurrence(const BreakWindow& window, const LayoutDay& day,
                                        const std::vector<BreakOverride>& overrides) {
    if (!window.applies(day.weekday)) return std::nullopt;
    const std::optional<int> startMinutes = window.startMinutes();
    const std::optional<int> endMinutes = window.endMinutes();
    if (!startMinutes || !endMinutes) return std::nullopt;
    const int64_t endOffset = *startMinutes < *endMinutes ? *endMinutes : *endMinutes + minutesPerDay;

    // Hand-edited delays can be anything: the sums stop at the 64-bit bounds and an
    // occurrence pushed beyond the representable moments is not placed at all.
    int64_t delay = 0;
    std::optional<Moment> endedAt;
    for (const BreakOverride& entry : overrides) {
        if (entry.windowID != window.id || entry.dayKey != day.key) continue;
        delay = clampedSum(delay, entry.delayMinutes);
        if (entry.endedAt && (!endedAt || *entry.endedAt < *endedAt)) endedAt = entry.endedAt;
    }
    const std::optional<Moment> start = checkedAddingMinutes(day.start, clampedSum(*startMinutes, delay));
    std::optional<Moment> end = checkedAddingMinutes(day.start, clampedSum(endOffset, delay));
    if (!start || !end) return std::nullopt;
    if (endedAt && *endedAt < *end) end = endedAt;
    if (*end <= *start) return std::nullopt;

    return ConcreteBreak{
        DateInterval{*start, *end - *start}, window.displayName(), {BreakSource{window.id, day.key}}};
}

bool holds(const std::vector<ConcreteBreak>& breaks, Moment at) {
    return std::any_of(breaks.begin(), breaks.end(),
                       [&](const ConcreteBreak& item) { return item.interval.contains(at); });
}

}  // namespace

std::vector<ConcreteBreak> concreteBreaks(const std::vector<BreakWindow>& breaks,
                                          const std::vector<BreakOverride>& overrides, Moment around,
                                          const Calendar& calendar) {
    std::vector<ConcreteBreak> laid;
    for (int64_t offset = -1; offset <= 1; ++offset) {
        const std::optional<LayoutDay> day = layoutDay(around, offset, calendar);
        if (!day) continue;
        for (const BreakWindow& window : breaks) {
            if (auto item = occurrence(window, *day, overrides)) laid.push_back(std::move(*item));
        }
    }
    // Equal starts keep their emission order: earlier day first, then configuration order.
    std::stable_sort(laid.begin(), laid.end(),
                     [](const ConcreteBreak& a, const ConcreteBreak& b) { return a.start() < b.start(); });

    std::vector<ConcreteBreak> merged;
    for (ConcreteBreak& item : laid) {
        if (merged.empty() || item.start() > merged.back().end()) {
            merged.push_back(std::move(item));
            continue;
        }
        ConcreteBreak& last = merged.back();
        if (item.end() > last.end()) last.interval.duration = item.end() - last.start();
        last.sources.insert(last.sources.end(), item.sources.begin(), item.sources.end());
    }
    return merged;
}

Phase phase(Moment at, const std::vector<BreakWindow>& breaks, const std::vector<BreakOverride>& overrides,
            const Calendar& calendar) {
    std::vector<ConcreteBreak> dated = concreteBreaks(breaks, overrides, at, calendar);
    for (ConcreteBreak& item : dated) {
        if (item.interval.contains(at)) return Phase::onBreak(std::move(item));
    }
    for (ConcreteBreak& item : dated) {
        if (item.start() > at) return Phase::focus(std::move(item));
    }
    return Phase::focus();
}

bool isActive(const RuleTiming& timing, Moment at, const Phase& phase, const Calendar& calendar) {
    switch (timing.kind()) {
        case RuleTiming::Kind::duringFocus:
            return phase.isFocus();
        case RuleTiming::Kind::duringBreaks:
            return !phase.isFocus();
        case RuleTiming::Kind::always:
            return true;
        case RuleTiming::Kind::windows:
            return holds(concreteBreaks(timing.windowList(), {}, at, calendar), at);
    }
    return false;
}

Sha256::Digest ExpansionMemo::digestOf(const Lists& lists, bool autoWWW) {
    // Every count and length goes in before its names, so that no two different
    // sets of lists feed the same bytes.
    Sha256 sha;
    sha.add(uint64_t{autoWWW});
    sha.add(uint64_t{lists.size()});
    for (const std::vector<std::string>* list : lists) {
        sha.add(uint64_t{list->size()});
        for (const std::string& name : *list) {
            sha.add(uint64_t{name.size()});
            sha.add(name);
        }
    }
    return sha.finish();
}

DomainList ExpansionMemo::domains(const Lists& lists, bool autoWWW) {
    if (_version) {
        for (const Seen& seen : _seen) {
            if (seen.autoWWW != autoWWW || seen.lists != lists) continue;
            if (DomainList known = seen.domains.lock()) return known;
        }
    }
    DomainList found = lookUp(lists, autoWWW);
    if (_version) {
        // A handful of list sets per version: a decision's, the configured sites', one more.
        if (_seen.size() >= 2 * kept) _seen.erase(_seen.begin());
        _seen.push_back({lists, autoWWW, found});
    }
    return found;
}

void ExpansionMemo::useVersion(uint64_t version) {
    if (_version == version) return;
    _version = version;
    _seen.clear();
}

DomainList ExpansionMemo::lookUp(const Lists& lists, bool autoWWW) {
    const Sha256::Digest digest = digestOf(lists, autoWWW);
    const auto found = std::find_if(_entries.begin(), _entries.end(),
                                    [&](const Entry& entry) { return entry.digest == digest; });
    if (found != _entries.end()) {
        std::rotate(_entries.begin(), found, found + 1);
        return _entries.front().domains;
    }
    _entries.insert(_entries.begin(), Entry{digest, expansion(lists, autoWWW)});
    if (_entries.size() > kept) _entries.pop_back();
    return _entries.front().domains;
}

void ExpansionMemo::forgetUnused() {
    std::erase_if(_entries, [](const Entry& entry) { return entry.domains.use_count() == 1; });
}

DomainList ExpansionMemo::expansion(const Lists& lists, bool autoWWW) {
    // Sized once: growing the text of a large list would hold it twice for a moment.
    size_t texts = 0;
    size_t characters = 0;
    for (const std::vector<std::string>* list : lists) {
        texts += list->size();
        for (const std::string& text : *list) characters += text.size();
    }
    const size_t perText = autoWWW ? 2 : 1;
    NameList::Builder names;
    names.reserve(texts * perText, characters * perText + (autoWWW ? 4 * texts : 0));
    for (const std::vector<std::string>* list : lists) HostsFile::expand(names, *list, autoWWW);
    PlatformCatalog::addCompanions(names);
    return std::make_shared<const NameList>(std::move(names).sortedDistinct());
}

Enforcement enforcement(Moment at, const StoredConfig& config, const std::vector<BreakOverride>& overrides,
                        std::optional<Moment> pausedUntil, const Calendar& calendar) {
    ExpansionMemo memo;
    return enforcement(at, config, overrides, pausedUntil, calendar, memo);
}

Enforcement enforcement(Moment at, const StoredConfig& config, const std::vector<BreakOverride>& overrides,
                        std::optional<Moment> pausedUntil, const Calendar& calendar, ExpansionMemo& memo) {
    Enforcement result;
    result.phase = phase(at, config.breaks, overrides, calendar);
    result.configured = config.isConfigured();
    if (pausedUntil && at < *pausedUntil) result.pausedUntil = pausedUntil;
    if (!result.configured || result.pausedUntil) return result;

    // The lists are referred to, not copied: the blocklist can hold many thousand names.
    std::vector<const std::vector<std::string>*> sites;
    std::vector<const BlockedApp*> apps;
    const auto take = [&](const std::vector<std::string>& websites, const std::vector<BlockedApp>& appList) {
        sites.push_back(&websites);
        for (const BlockedApp& app : appList) apps.push_back(&app);
    };
    if (result.phase.isFocus()) take(config.blocklist, config.appBlocklist);
    for (const BlockRule& rule : config.rules) {
        if (rule.enabled && isActive(rule.timing, at, result.phase, calendar)) take(rule.websites, rule.apps);
    }

    // The first application with a given key wins: base list before rules, earlier rules first.
    std::unordered_set<std::string> seen;
    for (const BlockedApp* app : apps) {
        if (seen.insert(blockedAppKey(*app)).second) {
            result.apps.push_back(*app);
        }
    }

    result.domains = memo.domains(sites, config.autoAddWWW);
    // Allow-list focus takes the base blocklist's time: focus, unpaused and configured.
    if (result.phase.isFocus() && !config.allowlist.empty())
        result.allowed = AllowList::permittedNames(config.allowlist, config.autoAddWWW);
    return result;
}

DomainList configuredDomains(const StoredConfig& config, ExpansionMemo& memo) {
    std::vector<const std::vector<std::string>*> sites{&config.blocklist};
    for (const BlockRule& rule : config.rules) sites.push_back(&rule.websites);
    return memo.domains(sites, config.autoAddWWW);
}

}  // namespace vantry::ScheduleEngine
