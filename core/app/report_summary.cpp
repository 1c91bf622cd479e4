/*
 * Condenses daily records into one report. make picks the day keys of the range, merges the
 * records by day, sums the days, and derives the totals, ranked lists and chart points from that
 * sum and from the days. The later queries work only on the finished report and rely on its order,
 * above all on topSites being sorted.
 */
#include "core/app/report_summary.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "core/checked_calendar.hpp"

namespace vantry {

namespace {

// Adds through clampedSum because plain signed addition would be undefined on overflow.
int64_t total(const DailyStats::Counts& counts) {
    int64_t sum = 0;
    for (const auto& [key, count] : counts) sum = clampedSum(sum, count);
    return sum;
}

// A product that does not fit 64 bits becomes the limit on the side of the samples' sign, which
// presumes a positive interval.
int64_t inSeconds(int64_t samples) {
    int64_t seconds = 0;
    if (!__builtin_mul_overflow(samples, DailyStats::sampleInterval, &seconds)) return seconds;
    return samples > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t countOf(const DailyStats::Counts& counts, const std::string& key) {
    const auto found = counts.find(key);
    return found == counts.end() ? 0 : found->second;
}

// Most first; equal values by name, descending.
void sortBySeconds(std::vector<ReportSummary::SubjectSeconds>& list) {
    // Ties are settled by name because std::sort does not keep equal elements in order; with
    // distinct names the result is fully determined.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        if (a.seconds != b.seconds) return a.seconds > b.seconds;
        return a.name > b.name;
    });
}

// A whole decimal number, optionally with "+", that fits 64 bits.
std::optional<int64_t> decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tested before multiplying, so the next line cannot overflow. After 922337203685477580 a
        // digit 7 still fits and gives the largest value, while an 8 is refused.
        if (value > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

ReportSummary ReportSummary::make(const std::vector<DailyStats>& stats, ReportRange range,
                                  bool includeWeekends, Moment ending, const Calendar& calendar) {
    std::vector<std::string> keys = dayKeys(range, ending, calendar);
    if (!includeWeekends) {
        std::erase_if(keys, [&](const std::string& key) { return isWeekend(key, calendar); });
    }

    std::map<std::string, DailyStats> byDay;
    // Each reported day gets a slot up front, so a record whose day is not found below lies
    // outside the range and is skipped.
    for (const std::string& key : keys) byDay.emplace(key, DailyStats());
    std::map<std::string, bool> stored;
    for (const DailyStats& record : stats) {
        const auto slot = byDay.find(record.day);
        if (slot == byDay.end()) continue;
        // The first record of a day replaces the placeholder whole and later ones are added to it.
        // Looking up an unseen day in stored inserts false, which is what marks it as not yet
        // filled.
        if (stored[record.day]) {
            slot->second.add(record);
        } else {
            slot->second = record;
            stored[record.day] = true;
        }
    }

    ReportSummary summary;
    summary.range = range;
    for (const std::string& key : keys) {
        // The placeholder was built without its key, so a day with no record gets a fresh empty
        // one that carries the day.
        summary.days.push_back(stored[key] ? byDay.at(key) : DailyStats(key, "", Moment{}));
    }

    // The total is only summed from, never shown: its update moment plays no part.
    DailyStats sum("", "", Moment{});
    for (const DailyStats& day : summary.days) sum.add(day);

    summary.totalConnections = total(sum.blockedConnections);
    summary.totalTabs = total(sum.tabsClosed);
    summary.totalAppsQuit = total(sum.appsQuit);
    summary.focusSeconds = sum.focusSeconds;
    summary.breakSeconds = sum.breakSeconds;
    summary.pausedSeconds = sum.pausedSeconds;
    summary.postponements = sum.postponements;
    summary.postponedMinutes = sum.postponedMinutes;
    summary.pauses = sum.pauses;
    summary.breaksEndedEarly = sum.breaksEndedEarly;
    summary.breakSamples = sum.breakSamples;
    summary.breakSecondsOnBlocked = inSeconds(total(sum.breakSamplesOnBlocked));

    std::map<std::string, SiteTotals> sites;
    for (const auto& [site, count] : sum.blockedConnections) sites[site] = SiteTotals{site, count, 0};
    for (const auto& [site, count] : sum.tabsClosed) {
        // Creates the entry when a site had tabs closed but no connections, leaving its
        // connections at 0; otherwise the count joins the existing entry.
        SiteTotals& entry = sites[site];
        entry.site = site;
        entry.tabs = count;
    }
    for (auto& [site, entry] : sites) summary.topSites.push_back(std::move(entry));
    std::sort(summary.topSites.begin(), summary.topSites.end(), [](const SiteTotals& a, const SiteTotals& b) {
        // Ranked by the sum, so 3 connections and 4 tabs come before 6 connections and no tabs.
        const int64_t left = clampedSum(a.connections, a.tabs), right = clampedSum(b.connections, b.tabs);
        if (left != right) return left > right;
        return a.site > b.site;
    });

    // For applications the seconds field holds the number of times they were quit, so it is not
    // converted.
    for (const auto& [name, count] : sum.appsQuit) summary.topApps.push_back(SubjectSeconds{name, count});
    sortBySeconds(summary.topApps);
    for (const auto& [name, count] : sum.breakSamplesOnBlocked) {
        summary.breakTimeBySubject.push_back(SubjectSeconds{name, inSeconds(count)});
    }
    sortBySeconds(summary.breakTimeBySubject);
    // These values are already seconds, unlike the break samples above, and must not go through
    // inSeconds.
    for (const auto& [name, seconds] : sum.allowanceSeconds) summary.allowanceTime.push_back({name, seconds});
    sortBySeconds(summary.allowanceTime);

    for (const DailyStats& day : summary.days) {
        summary.dailySeries.push_back(DayPoint{day.day, day.focusSeconds, day.breakSeconds, day.pausedSeconds,
                                               total(day.blockedConnections), total(day.tabsClosed)});
    }
    return summary;
}

bool ReportSummary::isWeekend(std::string_view dayKey, const Calendar& calendar) {
    std::vector<int64_t> numbers;
    while (!dayKey.empty()) {
        const size_t dash = dayKey.find('-');
        const std::string_view piece = dayKey.substr(0, dash);
        if (const auto number = decimal(piece)) numbers.push_back(*number);
        if (dash == std::string_view::npos) break;
        dayKey.remove_prefix(dash + 1);
    }
    if (numbers.size() != 3) return false;
    // Only a real date of the calendar's range counts; the calendar does not roll
    // a 13th month or a 30 February over into the next.
    if (numbers[0] < 1 || numbers[0] > 9999 || numbers[1] < 1 || numbers[1] > 12 || numbers[2] < 1 ||
        numbers[2] > 31) {
        return false;
    }
    // Noon keeps clear of clock changes around midnight that could shift the date.
    const Moment noon = calendar.moment(int(numbers[0]), unsigned(numbers[1]), unsigned(numbers[2]), 12, 0);
    const Calendar::Components parts = calendar.components(noon);
    if (parts.month != unsigned(numbers[1]) || parts.day != unsigned(numbers[2])) return false;
    return parts.weekday == 1 || parts.weekday == 7;
}

bool ReportSummary::isEmpty() const {
    // Also true when there are no days at all, as all_of holds for an empty list.
    return std::all_of(days.begin(), days.end(), [](const DailyStats& day) { return day.isEmpty(); });
}

std::optional<double> ReportSummary::blockedBreakShare() const {
    if (breakSamples <= 0) return std::nullopt;
    int64_t seconds = 0;
    for (const SubjectSeconds& subject : breakTimeBySubject) seconds = clampedSum(seconds, subject.seconds);
    // Dividing by the interval turns seconds back into samples, so both sides have the same unit:
    // 5 samples' worth of seconds out of 20 break samples give 0.25. The clamp holds the share at
    // 1 should the subjects add up to more than breakSamples.
    const double share = double(seconds / DailyStats::sampleInterval) / double(breakSamples);
    return std::clamp(share, 0.0, 1.0);
}

std::vector<ReportSummary::SiteDayPoint> ReportSummary::connectionsPerDayBySite(
    size_t top, std::string_view other) const {
    // top may exceed the number of sites; the indexing below stays within topSites.
    const size_t named = std::min(top, topSites.size());
    std::set<std::string, std::less<>> namedSites;
    for (size_t i = 0; i < named; ++i) namedSites.insert(topSites[i].site);

    std::vector<SiteDayPoint> points;
    for (const DailyStats& day : days) {
        for (size_t i = 0; i < named; ++i) {
            // A site without connections that day still gets a point with 0, so each day has the
            // same sites in the same order.
            points.push_back(
                SiteDayPoint{day.day, topSites[i].site, countOf(day.blockedConnections, topSites[i].site)});
        }
        // With 12 sites and a top of 5, each day yields six points: five named and one for the
        // other seven. With a top of 12 or more the extra point is absent.
        if (topSites.size() > top) {
            int64_t remainder = 0;
            for (const auto& [site, count] : day.blockedConnections) {
                if (!namedSites.contains(site)) remainder = clampedSum(remainder, count);
            }
            points.push_back(SiteDayPoint{day.day, std::string(other), remainder});
        }
    }
    return points;
}

}  // namespace vantry
