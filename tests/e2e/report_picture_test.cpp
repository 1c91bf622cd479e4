// The picture of the week as a person sees it: vantryctl draws it from the statistics files, and
// Debian's Chromium, headless, renders the page without a console message at the size the picture
// declares. The screenshot stays in the build tree (test-artifacts/report-week.png).

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "core/app/report_range.hpp"
#include "core/calendar.hpp"
#include "core/daily_stats.hpp"
#include "core/json_coding.hpp"
#include "core/stats_files.hpp"
#include "core/vantry_paths.hpp"
#include "e2e/chromium.hpp"
#include "e2e/sandbox.hpp"
#include "system/wall_clock.hpp"

namespace vantry::e2e {
namespace {

namespace fs = std::filesystem;

TEST_F(SandboxTest, TheWeeksPictureRendersInABrowserWithTheReportsNumbers) {
    if (const std::optional<std::string> why = installChromium(*sandbox)) GTEST_SKIP() << *why;
    fs::copy_file(VANTRY_SOURCE_DIR "/tests/e2e/render_report.sh", sandbox->root() / "tmp/render_report.sh");

    // A week of statistics: every day a little more focus, some breaks, a pause, sites and apps.
    const Calendar calendar = Calendar::current();
    const fs::path statsDir = VantryPaths("/").statsDir();  // as seen inside
    int64_t index = 0;
    for (const std::string& day : dayKeys(ReportRange::week, wallClockNow(), calendar)) {
        DailyStats stats(day, "device", Moment{});
        stats.focusSeconds = 3600 * (index + 2);
        stats.breakSeconds = 1800 * (index % 3);
        stats.pausedSeconds = index == 4 ? 2700 : 0;
        stats.blockedConnections = {{"video.example", 3 + index}, {"news.example", index}};
        stats.appsQuit = {{"Steam", 1 + index % 2}};
        stats.allowanceSeconds = {{"reddit.com", 600}};
        sandbox->write(statsDir / StatsFiles::fileName(day), json::encode(stats.encode()));
        ++index;
    }

    const auto ctl = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "/opt/vantry/vantryctl");
        return sandbox->run(arguments, "", consoleUserId);
    };
    const CommandResult drawn = ctl({"report", "week", "--html", "/tmp/week.html", "--svg", "/tmp/week.svg"});
    ASSERT_EQ(drawn.exitStatus, 0) << drawn.out << drawn.err;
    EXPECT_EQ(drawn.out, "Report written to /tmp/week.html\nReport written to /tmp/week.svg\n");
    const std::string svg = sandbox->read("/tmp/week.svg");
    EXPECT_NE(sandbox->read("/tmp/week.html").find(svg), std::string::npos);
    const CommandResult wellFormed = sandbox->run(
        {"python3", "-c", "import sys, xml.etree.ElementTree as t; t.parse(sys.argv[1])", "/tmp/week.svg"});
    EXPECT_EQ(wellFormed.exitStatus, 0) << wellFormed.err;

    // Every total of the text report is in the picture, worded the same.
    const CommandResult text = ctl({"report", "week"});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    std::istringstream lines(text.out.substr(text.out.find("Totals\n") + 7));
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        const std::smatch row = [&] {
            std::smatch m;
            std::regex_match(line, m, std::regex("  (.*[^ ])  +(.*)"));
            return m;
        }();
        ASSERT_EQ(row.size(), 3u) << line;
        EXPECT_NE(svg.find(">" + row[1].str() + "</text>"), std::string::npos) << line;
        EXPECT_NE(svg.find(">" + row[2].str() + "</text>"), std::string::npos) << line;
    }

    const CommandResult rendered =
        sandbox->run({"/bin/sh", "/tmp/render_report.sh", "/tmp/week.html", "/tmp/week.png"});
    ASSERT_EQ(rendered.exitStatus, 0) << rendered.out << rendered.err;
    EXPECT_EQ(rendered.out.find("console: "), std::string::npos) << rendered.out;
    std::smatch declared;
    ASSERT_TRUE(std::regex_search(svg, declared,
                                  std::regex("<svg [^>]*width=\"([0-9]+)\\.00\" height=\"([0-9]+)\\.00\"")));
    EXPECT_NE(rendered.out.find("svg " + declared[1].str() + "x" + declared[2].str() + "\n"),
              std::string::npos)
        << rendered.out;

    const fs::path png = sandbox->root() / "tmp/week.png";
    ASSERT_TRUE(fs::exists(png)) << rendered.out;
    EXPECT_EQ(sandbox->read("/tmp/week.png").substr(1, 3), "PNG");
    const fs::path artifacts = fs::path(VANTRYD_PATH).parent_path() / "test-artifacts";
    fs::create_directories(artifacts);
    fs::copy_file(png, artifacts / "report-week.png", fs::copy_options::overwrite_existing);
    fs::copy_file(sandbox->root() / "tmp/week.html", artifacts / "report-week.html",
                  fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace vantry::e2e
