// The report drawn as SVG and HTML, read back the way a viewer would: the bars' sizes, the
// words and figures shown, and nothing that reaches outside the file.

#include "core/app/report_picture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "core/app/report_labels.hpp"
#include "support/report_week.hpp"

namespace vantry {
namespace {

struct Bar {
    double x = 0, y = 0, width = 0, height = 0;
    int64_t seconds = 0;
};

// The bars of the chart by day and segment ("focus", "break", "paused").
std::map<std::pair<std::string, std::string>, Bar> barsOf(const std::string& svg) {
    static const std::regex rect(
        "<rect class=\"(\\w+)\" x=\"([0-9.]+)\" y=\"([0-9.]+)\" width=\"([0-9.]+)\" height=\"([0-9.]+)\" "
        "data-day=\"([^\"]*)\" data-seconds=\"([0-9]+)\">");
    std::map<std::pair<std::string, std::string>, Bar> bars;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        const bool fresh = bars.emplace(std::pair{m[6].str(), m[1].str()},
                                        Bar{std::stod(m[2]), std::stod(m[3]), std::stod(m[4]),
                                            std::stod(m[5]), std::stoll(m[7])})
                               .second;
        EXPECT_TRUE(fresh) << "two " << m[1] << " bars for " << m[6];
    }
    return bars;
}

// Everything that would make a viewer fetch or run something.
void expectSelfContained(const std::string& document) {
    for (const char* reaching : {"href", "src=", "url(", "<script", "@import", "<iframe", "<object", "<image",
                                 "<foreignObject", "<link"}) {
        EXPECT_EQ(document.find(reaching), std::string::npos) << reaching;
    }
    // The one address is the SVG namespace's name, which nothing fetches.
    std::string rest = document;
    const std::string ns = "xmlns=\"http://www.w3.org/2000/svg\"";
    for (size_t at; (at = rest.find(ns)) != std::string::npos;) rest.erase(at, ns.size());
    EXPECT_EQ(rest.find("http"), std::string::npos);
    EXPECT_EQ(rest.find("//"), std::string::npos);
}

class ReportPictureTest : public ::testing::Test {
  protected:
    const Calendar calendar = Calendar::named("Etc/UTC");
    const Moment ending = testing::reportWeekEnding(calendar);
    std::vector<DailyStats> stats = testing::reportWeek();

    void SetUp() override {
        // Monday spent 25 min 40 s of an allowance; a site's name looks like markup.
        stats[0].allowanceSeconds = {{"reddit.com", 25 * 60 + 40}};
        stats[1].blockedConnections["<b>&amp;.example"] = 1;
    }

    ReportSummary week() const {
        return ReportSummary::make(stats, ReportRange::week, true, ending, calendar);
    }
};

TEST_F(ReportPictureTest, EachDaysBarStacksItsTimesInProportionToTheSeconds) {
    const std::string svg = ReportPicture::svg(week(), calendar);
    const auto bars = barsOf(svg);
    struct Case {
        std::string day, segment;
        int64_t seconds;
    };
    const std::vector<Case> cases = {
        {"2025-03-10", "focus", 3600}, {"2025-03-10", "break", 3600},  {"2025-03-12", "focus", 3 * 3600},
        {"2025-03-12", "break", 1800}, {"2025-03-12", "paused", 1800},
    };
    // Only the segments with time are drawn: days and phases without any have no bar.
    EXPECT_EQ(bars.size(), cases.size());
    const double longest = 4 * 3600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day + " " + c.segment);
        const auto found = bars.find({c.day, c.segment});
        ASSERT_NE(found, bars.end());
        EXPECT_EQ(found->second.seconds, c.seconds);
        EXPECT_NEAR(found->second.height, double(c.seconds) / longest * ReportPicture::chartHeight, 0.01);
    }
    // Stacked: focus stands on the baseline, break on focus, paused on break, in one column.
    const Bar& focus = bars.at({"2025-03-12", "focus"});
    const Bar& onBreak = bars.at({"2025-03-12", "break"});
    const Bar& paused = bars.at({"2025-03-12", "paused"});
    EXPECT_NEAR(onBreak.y + onBreak.height, focus.y, 0.01);
    EXPECT_NEAR(paused.y + paused.height, onBreak.y, 0.01);
    EXPECT_NEAR(paused.y, focus.y + focus.height - ReportPicture::chartHeight, 0.01);
    EXPECT_NEAR(bars.at({"2025-03-10", "focus"}).y + bars.at({"2025-03-10", "focus"}).height,
                focus.y + focus.height, 0.01);
    // Days in order from left to right.
    EXPECT_LT(bars.at({"2025-03-10", "focus"}).x, focus.x);
    EXPECT_EQ(focus.x, paused.x);
}

TEST_F(ReportPictureTest, ShowsTheReportsOwnWordsAndFigures) {
    const ReportSummary summary = week();
    const std::string svg = ReportPicture::svg(summary, calendar);
    std::vector<std::string> shown = {
        ">Report for the last 7 days: 2025-03-06 (Thu) to 2025-03-12 (Wed)</text>",
        // The day totals above the bars and the weekdays under them.
        ">2h 00m</text>",
        ">4h 00m</text>",
        ">Mon</text>",
        ">Thu</text>",
        ">03-12</text>",
        // Sites with connections and tabs, applications with the times quit, allowances in minutes
        // (25 min 40 s shows as 26).
        ">news.example</text>",
        ">7</text>",
        ">Chat</text>",
        ">Game</text>",
        ">3</text>",
        ">reddit.com</text>",
        ">26</text>",
        // A name is shown as text, never as markup.
        ">&lt;b&gt;&amp;amp;.example</text>",
    };
    for (const auto& [label, value] : reportTotals(summary)) {
        shown.push_back(">" + label + "</text>");
        shown.push_back(">" + value + "</text>");
    }
    for (const std::string& text : shown) EXPECT_NE(svg.find(text), std::string::npos) << text;
    EXPECT_EQ(svg.find("<b>"), std::string::npos);
    expectSelfContained(svg);

    // The page holds the same picture under the same title.
    const std::string html = ReportPicture::html(summary, calendar);
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("<title>Report for the last 7 days: 2025-03-06 (Thu) to 2025-03-12 (Wed)</title>"),
              std::string::npos);
    EXPECT_NE(html.find(svg), std::string::npos);
    expectSelfContained(html);
}

TEST_F(ReportPictureTest, ListsAreCutAfterTheTopEntriesAndAnEmptyPeriodSaysSo) {
    DailyStats many("2025-03-11", "device", Moment{});
    for (int site = 0; site < 13; ++site)
        many.blockedConnections["site" + std::to_string(site) + ".example"] = 1;
    many.focusSeconds = 60;
    stats = {many};
    const std::string svg = ReportPicture::svg(week(), calendar);
    EXPECT_NE(svg.find("\u2026 and 3 more"), std::string::npos);

    const std::string empty =
        ReportPicture::svg(ReportSummary::make({}, ReportRange::today, true, ending, calendar), calendar);
    EXPECT_NE(empty.find(std::string(emptyReportText)), std::string::npos);
    EXPECT_TRUE(barsOf(empty).empty());
    EXPECT_EQ(empty.find("Totals"), std::string::npos);
}

}  // namespace
}  // namespace vantry
