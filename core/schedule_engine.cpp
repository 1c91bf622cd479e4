#include "core/schedule_engine.hpp"

#include <algorithm>
#include <iterator>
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

// HostsFile::expanded of all the lists joined. Expanding is a union over the names,
// so each list is expanded on its own and the sorted results are merged.
std::vector<std::string> expandedUnion(const std::vector<const std::vector<std::string>*>& lists,
                                       bool autoWWW) {
    std::vector<std::string> result;
    for (const std::vector<std::string>* list : lists) {
        if (list->empty()) continue;
        std::vector<std::string> names = HostsFile::expanded(*list, autoWWW);
        if (result.empty()) {
            result = std::move(names);
            continue;
        }
        std::vector<std::string> joined;
        joined.reserve(result.size() + names.size());
        std::set_union(std::make_move_iterator(result.begin()), std::make_move_iterator(result.end()),
                       std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()),
                       std::back_inserter(joined));
        result = std::move(joined);
    }
    return result;
}

// withCompanions of an expanded (sorted, distinct) list, sorted. withCompanions keeps
// the expanded names in their order and inserts the few companions after the names
// that bring them, so the companions are picked out, sorted and merged in: linear
// in the list rather than a sort of all of it. A companion that is itself in the
// list is emitted early, out of sequence; the lookup below recognises it.
std::vector<std::string> sortedWithCompanions(const std::vector<std::string>& expanded) {
    std::vector<std::string> widened = PlatformCatalog::withCompanions(expanded);
    if (widened.size() == expanded.size()) return widened;
    std::vector<std::string> companions;
    std::unordered_set<std::string_view> emittedEarly;
    size_t next = 0;
    for (std::string& name : widened) {
        while (!emittedEarly.empty() && next < expanded.size() && emittedEarly.count(expanded[next]) > 0)
            ++next;
        if (next < expanded.size() && name == expanded[next]) {
            ++next;
            continue;
        }
        const auto found = std::lower_bound(expanded.begin(), expanded.end(), name);
        if (found != expanded.end() && *found == name) {
            emittedEarly.insert(*found);
        } else {
            companions.push_back(std::move(name));
        }
    }
    std::sort(companions.begin(), companions.end());
    std::vector<std::string> result;
    result.reserve(expanded.size() + companions.size());
    std::merge(expanded.begin(), expanded.end(), std::make_move_iterator(companions.begin()),
               std::make_move_iterator(companions.end()), std::back_inserter(result));
    return result;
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

Sha256::Digest ExpansionMemo::digestOf(const std::vector<const std::vector<std::string>*>& lists,
                                       bool autoWWW) {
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

DomainList ExpansionMemo::domains(const std::vector<const std::vector<std::string>*>& lists, bool autoWWW) {
    const Sha256::Digest digest = digestOf(lists, autoWWW);
    if (_domains && digest == _digest) return _domains;
    _domains =
        std::make_shared<const std::vector<std::string>>(sortedWithCompanions(expandedUnion(lists, autoWWW)));
    _digest = digest;
    return _domains;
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
