#include "ctl/report_text.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/checked_calendar.hpp"
#include "core/unicode_text.hpp"
#include "ctl/text_format.hpp"

namespace vantry::ctl {

namespace {

// The weekday's short name of a "YYYY-MM-DD" day key, or nothing when the key
// names no date.
std::optional<std::string_view> weekdayOf(std::string_view dayKey, const Calendar& calendar) {
    // The length is tested first, so the fixed positions used from here on lie inside the key.
    if (dayKey.size() != 10 || dayKey[4] != '-' || dayKey[7] != '-') return std::nullopt;
    int numbers[3] = {0, 0, 0};
    // Where year, month and day start and how long they are: "2024-03-05" gives 2024, 3 and 5.
    const size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (size_t part = 0; part < 3; ++part) {
        for (size_t i = starts[part]; i < starts[part] + lengths[part]; ++i) {
            if (dayKey[i] < '0' || dayKey[i] > '9') return std::nullopt;
            numbers[part] = numbers[part] * 10 + (dayKey[i] - '0');
        }
    }
    // Keeps a month or day of 0, or one far out of range, from reaching the calendar; days such as
    // 31 April pass here and are caught by the comparison further down.
    if (numbers[1] < 1 || numbers[1] > 12 || numbers[2] < 1 || numbers[2] > 31) return std::nullopt;
    // Noon stays clear of clock changes around midnight, which in some time zones could move the
    // moment to a neighbouring day.
    const Calendar::Components parts =
        calendar.components(calendar.moment(numbers[0], unsigned(numbers[1]), unsigned(numbers[2]), 12, 0));
    // The calendar rolls 30 February over into March; such a key names no date.
    if (parts.month != unsigned(numbers[1]) || parts.day != unsigned(numbers[2])) return std::nullopt;
    return weekdayShortName(parts.weekday);
}

std::string dayWithWeekday(const std::string& dayKey, const Calendar& calendar) {
    const auto weekday = weekdayOf(dayKey, calendar);
    // A key that names no date is printed as it stands, without a weekday.
    return weekday ? dayKey + " (" + std::string(*weekday) + ")" : dayKey;
}

std::string titleLine(const ReportSummary& summary, const Calendar& calendar) {
    std::string title = summary.range == ReportRange::today
                            ? "Report for today"
                            : "Report for the last " + std::to_string(dayCount(summary.range)) + " days";
    // front() and back() need at least one day, so an empty list ends with the bare title.
    if (summary.days.empty()) return title;
    title += ": " + dayWithWeekday(summary.days.front().day, calendar);
    // Only the first and the last day are named, so the span is right as long as the summary lists
    // its days in ascending order.
    if (summary.days.size() > 1) title += " to " + dayWithWeekday(summary.days.back().day, calendar);
    // Weekends left out show as fewer days than the range holds.
    if (int64_t(summary.days.size()) != dayCount(summary.range)) {
        title += ", " + std::to_string(summary.days.size()) + " of " +
                 std::to_string(dayCount(summary.range)) + " days";
    }
    return title;
}

// Rows of label and value, the values lined up in one column.
std::string labelled(const std::vector<std::pair<std::string, std::string>>& rows) {
    // The longest label sets the column. "Break time on blocked sites" has 27 characters, so with
    // that row the values start 29 after the indent; without it "Blocked connections" leads with
    // 19. Counting bytes is enough because the labels passed in are plain ASCII.
    size_t width = 0;
    for (const auto& [label, value] : rows) width = std::max(width, label.size());
    std::string text;
    for (const auto& [label, value] : rows) text += "  " + paddedRight(label, width + 2) + value + "\n";
    return text;
}

std::string totalsSection(const ReportSummary& summary) {
    std::vector<std::pair<std::string, std::string>> rows = {
        {"Focus time", durationText(summary.focusSeconds)},
        {"Break time", durationText(summary.breakSeconds)},
        {"Paused time", durationText(summary.pausedSeconds)},
        {"Blocked connections", std::to_string(summary.totalConnections)},
        {"Tabs closed", std::to_string(summary.totalTabs)},
        {"Applications quit", std::to_string(summary.totalAppsQuit)},
        {"Pauses", std::to_string(summary.pauses)},
        {"Postponements", std::to_string(summary.postponements) + " (" +
                              std::to_string(summary.postponedMinutes) + " minutes added)"},
        {"Breaks ended early", std::to_string(summary.breaksEndedEarly)},
    };
    // The row appears only when the summary can give a share. It is a fraction, so 0.256 is shown
    // as 26%.
    if (const auto share = summary.blockedBreakShare()) {
        rows.push_back({"Break time on blocked sites", std::to_string(std::lround(*share * 100)) + "% (" +
                                                           durationText(summary.breakSecondsOnBlocked) +
                                                           ")"});
    }
    return "Totals\n" + labelled(rows);
}

// Each day's focus, break and paused time as one bar of "#", "=" and ".", the
// longest day filling reportBarWidth columns. The segment ends are rounded, not
// the segments, so that the longest day's bar is exactly full.
std::string chartSection(const ReportSummary& summary, const Calendar& calendar) {
    // A negative figure counts as nothing, so it cannot shorten a bar. Adding as double also
    // avoids the overflow that a sum of large integers could run into.
    const auto positive = [](int64_t seconds) { return seconds > 0 ? double(seconds) : 0.0; };
    double longest = 0;
    for (const auto& point : summary.dailySeries) {
        longest = std::max(longest, positive(point.focusSeconds) + positive(point.breakSeconds) +
                                        positive(point.pausedSeconds));
    }
    std::string text = "Time per day (# focus, = break, . paused; the longest day fills " +
                       std::to_string(reportBarWidth) + " columns)\n";
    for (const auto& point : summary.dailySeries) {
        std::string bar;
        // With no time on any day there is nothing to divide by; the bars then stay empty.
        if (longest > 0) {
            const double ends[3] = {
                positive(point.focusSeconds), positive(point.focusSeconds) + positive(point.breakSeconds),
                positive(point.focusSeconds) + positive(point.breakSeconds) + positive(point.pausedSeconds)};
            const char marks[3] = {'#', '=', '.'};
            size_t drawn = 0;
            for (size_t segment = 0; segment < 3; ++segment) {
                // If the width were 40 and the longest day were split in equal thirds, the ends
                // 13.3, 26.7 and 40 would round to 13, 27 and 40, giving 13, 14 and 13 marks.
                // Rounding each third by itself would give 39.
                const auto end = size_t(std::llround(ends[segment] / longest * double(reportBarWidth)));
                // The ends never decrease, and a segment too short to reach the next column adds
                // no mark. The test also keeps the unsigned difference from being taken the wrong
                // way round.
                if (end > drawn) bar.append(end - drawn, marks[segment]);
                drawn = std::max(drawn, end);
            }
        }
        const auto weekday = weekdayOf(point.day, calendar);
        const int64_t dayTotal =
            clampedSum(clampedSum(point.focusSeconds, point.breakSeconds), point.pausedSeconds);
        // Three spaces stand in for the weekday of a key that names no date, and the bar is padded
        // to full width, so that the columns stay lined up.
        text += "  " + point.day + " " + std::string(weekday.value_or("   ")) + "  " +
                paddedRight(bar, reportBarWidth) + "  " + durationText(dayTotal) + "\n";
    }
    return text;
}

// A table with a left-aligned first column and right-aligned figures, at most
// reportTopCount rows and a line for the rest.
std::string tableSection(const std::string& title, const std::vector<std::string>& headers,
                         const std::vector<std::vector<std::string>>& rows) {
    // Without rows the headers are left out too, and "none" stands under the title.
    if (rows.empty()) return title + "\n  none\n";
    const size_t shown = std::min(rows.size(), reportTopCount);
    std::vector<size_t> widths(headers.size());
    for (size_t column = 0; column < headers.size(); ++column) {
        widths[column] = characterCount(headers[column]);
        // Only the rows that will be printed are measured, so a long name further down does not
        // widen the table. Widths count characters rather than bytes, which keeps names with
        // accents in line. Each row needs a cell for every header.
        for (size_t row = 0; row < shown; ++row) {
            widths[column] = std::max(widths[column], characterCount(rows[row][column]));
        }
    }
    // Used for the headers and the rows alike, so both follow the same widths. It reads cells[0]
    // without a test and so needs at least one cell.
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text = "  " + paddedRight(cells[0], widths[0]);
        for (size_t column = 1; column < cells.size(); ++column) {
            text += "  " + paddedLeft(cells[column], widths[column]);
        }
        return text + "\n";
    };
    std::string text = title + "\n" + line(headers);
    for (size_t row = 0; row < shown; ++row) text += line(rows[row]);
    // With 14 rows and a reportTopCount of 10, this line would say "... and 4 more".
    if (rows.size() > shown) text += "  ... and " + std::to_string(rows.size() - shown) + " more\n";
    return text;
}

}  // namespace

std::string reportText(const ReportSummary& summary, const Calendar& calendar) {
    std::string text = titleLine(summary, calendar) + "\n";
    if (summary.isEmpty()) return text + "No statistics were recorded in this period.\n";

    text += "\n" + totalsSection(summary);
    text += "\n" + chartSection(summary, calendar);

    std::vector<std::vector<std::string>> sites;
    for (const auto& site : summary.topSites) {
        sites.push_back({site.site, std::to_string(site.connections), std::to_string(site.tabs)});
    }
    text += "\n" + tableSection("Most blocked sites", {"site", "connections", "tabs"}, sites);

    // An application's count is the number of minutes in which it had to be quit.
    std::vector<std::vector<std::string>> apps;
    for (const auto& app : summary.topApps) apps.push_back({app.name, std::to_string(app.seconds)});
    text += "\n" + tableSection("Applications quit most often (counted at most once a minute)",
                                {"application", "times quit"}, apps);

    if (!summary.allowanceTime.empty()) {
        std::vector<std::vector<std::string>> allowances;
        for (const auto& spent : summary.allowanceTime)
            // A started minute counts, as the status counts the minutes left.
            allowances.push_back({spent.name, std::to_string((spent.seconds + 59) / 60)});
        text += "\n" + tableSection("Daily allowances spent", {"site or application", "minutes"}, allowances);
    }
    return text;
}

json::Json reportJson(const ReportSummary& summary) {
    json::Json days = json::Json::array();
    // Only the day keys go in here; the figures of single days are in dailySeries.
    for (const DailyStats& day : summary.days) days.push_back(day.day);

    json::Json totals = {
        {"totalConnections", summary.totalConnections},
        {"totalTabs", summary.totalTabs},
        {"totalAppsQuit", summary.totalAppsQuit},
        {"focusSeconds", summary.focusSeconds},
        {"breakSeconds", summary.breakSeconds},
        {"pausedSeconds", summary.pausedSeconds},
        {"postponements", summary.postponements},
        {"postponedMinutes", summary.postponedMinutes},
        {"pauses", summary.pauses},
        {"breaksEndedEarly", summary.breaksEndedEarly},
        {"breakSamples", summary.breakSamples},
        {"breakSecondsOnBlocked", summary.breakSecondsOnBlocked},
    };
    // Without a share the key is missing rather than null, so a reader must test for it. The value
    // is the unrounded fraction, not a percentage.
    if (const auto share = summary.blockedBreakShare()) totals["blockedBreakShare"] = *share;

    json::Json series = json::Json::array();
    for (const auto& point : summary.dailySeries) {
        series.push_back({{"day", point.day},
                          {"focusSeconds", point.focusSeconds},
                          {"breakSeconds", point.breakSeconds},
                          {"pausedSeconds", point.pausedSeconds},
                          {"connections", point.connections},
                          {"tabs", point.tabs}});
    }
    json::Json sites = json::Json::array();
    for (const auto& site : summary.topSites) {
        sites.push_back({{"site", site.site}, {"connections", site.connections}, {"tabs", site.tabs}});
    }
    json::Json apps = json::Json::array();
    // The field named seconds holds a count for applications, hence the key timesQuit; for the
    // allowances below it is a duration and keeps its name.
    for (const auto& app : summary.topApps) apps.push_back({{"name", app.name}, {"timesQuit", app.seconds}});
    json::Json allowances = json::Json::array();
    for (const auto& spent : summary.allowanceTime)
        allowances.push_back({{"name", spent.name}, {"seconds", spent.seconds}});

    // An empty summary is written out in the same way, with isEmpty set, so a reader finds these
    // top-level keys in either case.
    return {
        {"range", rawValue(summary.range)}, {"days", std::move(days)},
        {"isEmpty", summary.isEmpty()},     {"totals", std::move(totals)},
        {"dailySeries", std::move(series)}, {"topSites", std::move(sites)},
        {"topApps", std::move(apps)},       {"allowances", std::move(allowances)},
    };
}

}  // namespace vantry::ctl
