#include "ctl/report_text.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/app/report_labels.hpp"
#include "core/unicode_text.hpp"
#include "ctl/text_format.hpp"

namespace vantry::ctl {

namespace {

// Rows of label and value, the values lined up in one column.
std::string labelled(const std::vector<std::pair<std::string, std::string>>& rows) {
    size_t width = 0;
    for (const auto& [label, value] : rows) width = std::max(width, label.size());
    std::string text;
    for (const auto& [label, value] : rows) text += "  " + paddedRight(label, width + 2) + value + "\n";
    return text;
}

std::string totalsSection(const ReportSummary& summary) {
    return "Totals\n" + labelled(reportTotals(summary));
}

// Each day's focus, break and paused time as one bar of "#", "=" and ".", the
// longest day filling reportBarWidth columns. The segment ends are rounded, not
// the segments, so that the longest day's bar is exactly full.
std::string chartSection(const ReportSummary& summary, const Calendar& calendar) {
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
        if (longest > 0) {
            const double ends[3] = {
                positive(point.focusSeconds), positive(point.focusSeconds) + positive(point.breakSeconds),
                positive(point.focusSeconds) + positive(point.breakSeconds) + positive(point.pausedSeconds)};
            const char marks[3] = {'#', '=', '.'};
            size_t drawn = 0;
            for (size_t segment = 0; segment < 3; ++segment) {
                const auto end = size_t(std::llround(ends[segment] / longest * double(reportBarWidth)));
                if (end > drawn) bar.append(end - drawn, marks[segment]);
                drawn = std::max(drawn, end);
            }
        }
        const auto weekday = weekdayOfDay(point.day, calendar);
        const int64_t dayTotal = daySeconds(point);
        text += "  " + point.day + " " + std::string(weekday.value_or("   ")) + "  " +
                paddedRight(bar, reportBarWidth) + "  " + durationText(dayTotal) + "\n";
    }
    return text;
}

// A table with a left-aligned first column and right-aligned figures, at most
// reportTopCount rows and a line for the rest.
std::string tableSection(const std::string& title, const std::vector<std::string>& headers,
                         const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty()) return title + "\n  none\n";
    const size_t shown = std::min(rows.size(), reportTopCount);
    std::vector<size_t> widths(headers.size());
    for (size_t column = 0; column < headers.size(); ++column) {
        widths[column] = characterCount(headers[column]);
        for (size_t row = 0; row < shown; ++row) {
            widths[column] = std::max(widths[column], characterCount(rows[row][column]));
        }
    }
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text = "  " + paddedRight(cells[0], widths[0]);
        for (size_t column = 1; column < cells.size(); ++column) {
            text += "  " + paddedLeft(cells[column], widths[column]);
        }
        return text + "\n";
    };
    std::string text = title + "\n" + line(headers);
    for (size_t row = 0; row < shown; ++row) text += line(rows[row]);
    if (rows.size() > shown) text += "  ... and " + std::to_string(rows.size() - shown) + " more\n";
    return text;
}

}  // namespace

std::string reportText(const ReportSummary& summary, const Calendar& calendar) {
    std::string text = reportTitle(summary, calendar) + "\n";
    if (summary.isEmpty()) return text + std::string(emptyReportText) + "\n";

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
            allowances.push_back({spent.name, std::to_string(allowanceMinutes(spent.seconds))});
        text += "\n" + tableSection("Daily allowances spent", {"site or application", "minutes"}, allowances);
    }
    return text;
}

json::Json reportJson(const ReportSummary& summary) {
    json::Json days = json::Json::array();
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
    for (const auto& app : summary.topApps) apps.push_back({{"name", app.name}, {"timesQuit", app.seconds}});
    json::Json allowances = json::Json::array();
    for (const auto& spent : summary.allowanceTime)
        allowances.push_back({{"name", spent.name}, {"seconds", spent.seconds}});

    return {
        {"range", rawValue(summary.range)}, {"days", std::move(days)},
        {"isEmpty", summary.isEmpty()},     {"totals", std::move(totals)},
        {"dailySeries", std::move(series)}, {"topSites", std::move(sites)},
        {"topApps", std::move(apps)},       {"allowances", std::move(allowances)},
    };
}

}  // namespace vantry::ctl
