#include "core/app/report_picture.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/app/report_labels.hpp"
#include "core/checked_calendar.hpp"
#include "core/unicode_text.hpp"

namespace vantry::ReportPicture {

namespace {

constexpr double margin = 24;
constexpr double lineHeight = 20;
// The chart's left edge leaves room for the scale's label.
constexpr double chartLeft = 84;
// Names longer than this are cut, so that they never run into the figures.
constexpr size_t longestName = 44;

// Text and attribute values alike.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string cut(const std::string& name) {
    if (characterCount(name) <= longestName) return name;
    return std::string(prefixCharacters(name, longestName - 1)) + "\u2026";
}

class Drawing {
  public:
    void text(double x, double y, std::string_view content, std::string_view cssClass = "",
              bool alignEnd = false) {
        _body += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\"";
        if (!cssClass.empty()) _body += " class=\"" + std::string(cssClass) + "\"";
        if (alignEnd) _body += " text-anchor=\"end\"";
        _body += ">" + escaped(content) + "</text>\n";
    }
    void rect(double x, double y, double w, double h, std::string_view cssClass, std::string_view day,
              int64_t seconds, std::string_view tooltip) {
        _body += "<rect class=\"" + std::string(cssClass) + "\" x=\"" + number(x) + "\" y=\"" + number(y) +
                 "\" width=\"" + number(w) + "\" height=\"" + number(h) + "\" data-day=\"" + escaped(day) +
                 "\" data-seconds=\"" + std::to_string(seconds) + "\"><title>" + escaped(tooltip) +
                 "</title></rect>\n";
    }
    void line(double x1, double y1, double x2, double y2) {
        _body += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" +
                 number(y2) + "\" class=\"axis\"/>\n";
    }
    void swatch(double x, double y, std::string_view cssClass) {
        _body += "<rect class=\"" + std::string(cssClass) + "\" x=\"" + number(x) + "\" y=\"" + number(y) +
                 "\" width=\"12\" height=\"12\"/>\n";
    }
    const std::string& body() const { return _body; }

  private:
    std::string _body;
};

void totalsPart(Drawing& drawing, double& y, const ReportSummary& summary) {
    drawing.text(margin, y, "Totals", "heading");
    y += lineHeight + 4;
    for (const auto& [label, value] : reportTotals(summary)) {
        drawing.text(margin, y, label);
        drawing.text(margin + 260, y, value, "figure");
        y += lineHeight;
    }
}

void chartPart(Drawing& drawing, double& y, const ReportSummary& summary, const Calendar& calendar) {
    drawing.text(margin, y, "Time per day", "heading");
    const std::pair<const char*, const char*> legend[] = {
        {"focus", "focus"}, {"break", "break"}, {"paused", "paused"}};
    double x = margin + 140;
    for (const auto& [cssClass, label] : legend) {
        drawing.swatch(x, y - 11, cssClass);
        drawing.text(x + 18, y, label);
        x += 90;
    }
    y += lineHeight + 8;

    const auto positive = [](int64_t seconds) { return seconds > 0 ? seconds : int64_t(0); };
    int64_t longest = 0;
    for (const auto& point : summary.dailySeries) {
        longest = std::max(longest,
                           clampedSum(clampedSum(positive(point.focusSeconds), positive(point.breakSeconds)),
                                      positive(point.pausedSeconds)));
    }
    const double top = y;
    const double baseline = top + chartHeight;
    const double right = width - margin;
    drawing.line(chartLeft, baseline, right, baseline);
    if (longest > 0) {
        drawing.line(chartLeft, top, right, top);
        drawing.text(chartLeft - 6, top + 4, durationText(longest), "scale", true);
    }
    const size_t count = std::max<size_t>(1, summary.dailySeries.size());
    const double slot = (right - chartLeft) / double(count);
    const double barWidth = std::min(48.0, slot * 0.7);
    // Few days leave room for each day's total above its bar and a weekday below it.
    const bool roomy = count <= 14;
    for (size_t index = 0; index < summary.dailySeries.size(); ++index) {
        const ReportSummary::DayPoint& point = summary.dailySeries[index];
        const double left = chartLeft + slot * double(index) + (slot - barWidth) / 2;
        const double centre = left + barWidth / 2;
        double bottom = baseline;
        const std::pair<const char*, int64_t> segments[] = {{"focus", positive(point.focusSeconds)},
                                                            {"break", positive(point.breakSeconds)},
                                                            {"paused", positive(point.pausedSeconds)}};
        const std::string day = dayWithWeekday(point.day, calendar);
        for (const auto& [cssClass, seconds] : segments) {
            if (seconds == 0 || longest == 0) continue;
            const double height = double(seconds) / double(longest) * chartHeight;
            drawing.rect(left, bottom - height, barWidth, height, cssClass, point.day, seconds,
                         day + ": " + cssClass + " " + durationText(seconds));
            bottom -= height;
        }
        if (roomy) {
            drawing.text(centre, bottom - 6, durationText(daySeconds(point)), "bar-total middle");
            drawing.text(centre, baseline + 16, std::string(weekdayOfDay(point.day, calendar).value_or("")),
                         "middle");
            drawing.text(centre, baseline + 32, point.day.size() == 10 ? point.day.substr(5) : point.day,
                         "small middle");
        } else {
            drawing.text(centre, baseline + 16, point.day.size() == 10 ? point.day.substr(8) : point.day,
                         "small middle");
        }
    }
    y = baseline + (roomy ? 60 : 44);
}

// A list with a name column and right-aligned figures, at most reportTopCount rows and a line
// for the rest.
void listPart(Drawing& drawing, double& y, const std::string& title, const std::vector<std::string>& headers,
              const std::vector<std::vector<std::string>>& rows) {
    drawing.text(margin, y, title, "heading");
    y += lineHeight + 4;
    if (rows.empty()) {
        drawing.text(margin, y, "none");
        y += lineHeight + 16;
        return;
    }
    const auto columnEnd = [&](size_t column) { return margin + 400 + 130 * double(column - 1); };
    drawing.text(margin, y, headers[0], "header");
    for (size_t column = 1; column < headers.size(); ++column)
        drawing.text(columnEnd(column), y, headers[column], "header", true);
    y += lineHeight;
    const size_t shown = std::min(rows.size(), reportTopCount);
    for (size_t row = 0; row < shown; ++row) {
        drawing.text(margin, y, cut(rows[row][0]));
        for (size_t column = 1; column < rows[row].size(); ++column)
            drawing.text(columnEnd(column), y, rows[row][column], "figure", true);
        y += lineHeight;
    }
    if (rows.size() > shown) {
        drawing.text(margin, y, "\u2026 and " + std::to_string(rows.size() - shown) + " more");
        y += lineHeight;
    }
    y += 16;
}

const char* const style =
    "text{font-family:sans-serif;font-size:13px;fill:#222}"
    ".title{font-size:18px;font-weight:bold}.heading{font-size:15px;font-weight:bold}"
    ".header{fill:#666}.figure{font-variant-numeric:tabular-nums}.small{font-size:11px;fill:#666}"
    ".scale{font-size:11px;fill:#666}.bar-total{font-size:11px}.middle{text-anchor:middle}"
    ".axis{stroke:#999;stroke-width:1}.focus{fill:#3b6ea5}.break{fill:#6fae6a}.paused{fill:#d9a441}";

}  // namespace

std::string svg(const ReportSummary& summary, const Calendar& calendar) {
    Drawing drawing;
    const std::string title = reportTitle(summary, calendar);
    double y = margin + 16;
    drawing.text(margin, y, title, "title");
    y += lineHeight + 16;
    if (summary.isEmpty()) {
        drawing.text(margin, y, emptyReportText);
        y += lineHeight;
    } else {
        totalsPart(drawing, y, summary);
        y += 16;
        chartPart(drawing, y, summary, calendar);

        std::vector<std::vector<std::string>> sites;
        for (const auto& site : summary.topSites)
            sites.push_back({site.site, std::to_string(site.connections), std::to_string(site.tabs)});
        listPart(drawing, y, "Most blocked sites", {"site", "connections", "tabs"}, sites);

        std::vector<std::vector<std::string>> apps;
        for (const auto& app : summary.topApps) apps.push_back({app.name, std::to_string(app.seconds)});
        listPart(drawing, y, "Applications quit most often (counted at most once a minute)",
                 {"application", "times quit"}, apps);

        if (!summary.allowanceTime.empty()) {
            std::vector<std::vector<std::string>> allowances;
            for (const auto& spent : summary.allowanceTime)
                allowances.push_back({spent.name, std::to_string(allowanceMinutes(spent.seconds))});
            listPart(drawing, y, "Daily allowances spent", {"site or application", "minutes"}, allowances);
        }
    }
    const std::string height = number(y + margin);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" + height +
           "\" viewBox=\"0 0 " + number(width) + " " + height + "\" role=\"img\" aria-label=\"" +
           escaped(title) + "\">\n<title>" + escaped(title) + "</title>\n<style>" + style +
           "</style>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n" + drawing.body() + "</svg>\n";
}

std::string html(const ReportSummary& summary, const Calendar& calendar) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           escaped(reportTitle(summary, calendar)) +
           "</title>\n<style>body{margin:0;padding:16px;background:#f4f4f4}svg{display:block;background:#fff}"
           "</style>\n</head>\n<body>\n" +
           svg(summary, calendar) + "</body>\n</html>\n";
}

}  // namespace vantry::ReportPicture
