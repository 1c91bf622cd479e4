/*
 * Reduces the stored configuration to two lists: websites, split at a limit, and weekly break
 * intervals. breakIntervals() expands each usable window into one interval per weekday, lengthens
 * short ones and passes the result through merged().
 */
#include "core/app/screen_time_import.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/hosts_file.hpp"

namespace vantry::ScreenTimeImport {

Domains domains(const StoredConfig& config, int64_t limit) {
    // The blocklist goes first, so websites from rules are the first to be dropped at the limit.
    std::vector<std::string> candidates = config.blocklist;
    for (const BlockRule& rule : config.rules) {
        if (rule.enabled) candidates.insert(candidates.end(), rule.websites.begin(), rule.websites.end());
    }

    std::vector<std::string> list;
    std::unordered_set<std::string> seen;
    for (const std::string& candidate : candidates) {
        std::optional<std::string> domain = HostsFile::normalizeDomain(candidate);
        if (!domain) continue;
        if (domain->starts_with("www.")) domain->erase(0, 4);
        if (seen.insert(*domain).second) list.push_back(std::move(*domain));
    }

    // A negative limit is raised to 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    const size_t count = std::min(list.size(), size_t(std::max<int64_t>(limit, 0)));
    Domains result;
    result.chosen.assign(list.begin(), list.begin() + ptrdiff_t(count));
    result.dropped.assign(list.begin() + ptrdiff_t(count), list.end());
    return result;
}

std::vector<Interval> breakIntervals(const std::vector<BreakWindow>& windows, int64_t minimumMinutes) {
    std::vector<Interval> intervals;
    for (const BreakWindow& window : windows) {
        const std::optional<int> start = window.startMinutes();
        const std::optional<int> end = window.endMinutes();
        if (!start || !end) continue;
        const int64_t length = *start < *end ? *end - *start : (*start == *end ? 1440 : *end + 1440 - *start);

        std::vector<int64_t> days;
        if (window.days && !window.days->empty()) {
            for (int64_t day : *window.days) {
                if (day >= 1 && day <= 7) days.push_back(day);
            }
            // Falling through to every day would widen a window whose listed days are all invalid.
            if (days.empty()) continue;
        } else {
            days = {1, 2, 3, 4, 5, 6, 7};
        }

        const bool extend = length < minimumMinutes;
        for (int64_t day : days) {
            // With a minimum of 15, a window from 09:00 to 09:05 becomes 540 to 555.
            intervals.push_back(Interval{day, *start, *start + (extend ? minimumMinutes : length), extend});
        }
    }
    // Merging comes last because lengthening can create new overlaps.
    return merged(intervals);
}

std::vector<Interval> merged(const std::vector<Interval>& intervals) {
    std::vector<Interval> result;
    for (int64_t weekday = 1; weekday <= 7; ++weekday) {
        std::vector<Interval> day;
        for (const Interval& interval : intervals) {
            if (interval.weekday == weekday) day.push_back(interval);
        }
        if (day.empty()) continue;
        // Sorted by start, each interval needs comparing only with the current one: 540 to 555 and
        // 550 to 560 become 540 to 560.
        std::stable_sort(day.begin(), day.end(),
                         [](const Interval& a, const Interval& b) { return a.startMinute < b.startMinute; });
        Interval current = day.front();
        for (size_t i = 1; i < day.size(); ++i) {
            if (day[i].startMinute <= current.endMinute) {
                current.endMinute = std::max(current.endMinute, day[i].endMinute);
                current.extended = current.extended || day[i].extended;
            } else {
                result.push_back(current);
                current = day[i];
            }
        }
        result.push_back(current);
    }
    return result;
}

}  // namespace vantry::ScreenTimeImport
