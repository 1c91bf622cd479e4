// What the panel indicator shows for each reading of state.json.

#include "indicator/indicator_view.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

const Calendar utc = Calendar::named("UTC");
// 11:18 on a Wednesday; the next break is at 12:00.
const Moment now = utc.moment(2025, 3, 12, 11, 18);

DaemonState focus() {
    DaemonState state;
    state.configured = true;
    state.phase = "focus";
    state.phaseEndsAt = utc.moment(2025, 3, 12, 12, 0);
    state.updatedAt = adding(now, -20);
    state.daemonVersion = "1.5.1";
    return state;
}

// The labels of the entries that can be chosen, in order.
std::vector<std::string> enabledLabels(const IndicatorView& view) {
    std::vector<std::string> labels;
    for (const IndicatorMenuItem& item : view.menu) {
        if (!item.separator() && item.enabled) labels.push_back(item.label);
    }
    return labels;
}

TEST(IndicatorViewTest, EachConditionHasItsIconTitleTooltipAndCommands) {
    struct Case {
        std::string name;
        std::optional<DaemonState> state;
        IndicatorCondition condition;
        std::string iconName, status, title, tooltip;
        std::vector<std::string> enabled;
    };
    const std::vector<std::string> always = {"Open today\u2019s report", "Quit"};
    const std::vector<std::string> inFocus = {"Pause\u2026", "Add the site of\u2026",
                                              "Open today\u2019s report", "Quit"};
    DaemonState stale = focus();
    stale.updatedAt = adding(now, -(IndicatorView::staleAfterSeconds + 1));
    DaemonState fresh = focus();
    fresh.updatedAt = adding(now, -IndicatorView::staleAfterSeconds);
    DaemonState unconfigured = focus();
    unconfigured.configured = false;
    DaemonState noBreak = focus();
    noBreak.phaseEndsAt.reset();
    DaemonState onBreak = focus();
    onBreak.phase = "break";
    onBreak.phaseEndsAt = utc.moment(2025, 3, 12, 12, 10);
    DaemonState paused = focus();
    paused.pausedUntil = utc.moment(2025, 3, 12, 11, 23);
    DaemonState pauseOver = focus();
    pauseOver.pausedUntil = adding(now, -1);
    DaemonState allowances = focus();
    allowances.allowances = {{"reddit.com", false, 12, std::nullopt},
                             {"Steam", true, 0, std::nullopt},
                             {"news.example", false, 3, utc.moment(2025, 3, 12, 11, 25)}};
    DaemonState closedAllowance = focus();
    closedAllowance.allowances = {{"reddit.com", false, 12, adding(now, -60)}};
    DaemonState farBreak = focus();
    farBreak.phaseEndsAt = utc.moment(2025, 3, 12, 14, 20);

    const std::vector<Case> cases = {
        {"no state file", std::nullopt, IndicatorCondition::notRunning, "dialog-warning-symbolic",
         "NeedsAttention", "Vantry is not running",
         "No state to read \u2014 is vantryd installed and running?", always},
        {"stale heartbeat", stale, IndicatorCondition::notRunning, "dialog-warning-symbolic",
         "NeedsAttention", "Vantry is not running", "No heartbeat since 11:16 \u2014 is vantryd running?",
         always},
        {"heartbeat just in time", fresh, IndicatorCondition::focus, "changes-prevent-symbolic", "Active",
         "Focus \u2014 break at 12:00 (in 42 min)", "", inFocus},
        {"not set up", unconfigured, IndicatorCondition::notConfigured, "dialog-information-symbolic",
         "NeedsAttention", "Vantry is not set up", "Run vantryctl setup to choose what to block.", always},
        {"focus without a break ahead", noBreak, IndicatorCondition::focus, "changes-prevent-symbolic",
         "Active", "Focus \u2014 no break ahead", "", inFocus},
        {"a break far ahead", farBreak, IndicatorCondition::focus, "changes-prevent-symbolic", "Active",
         "Focus \u2014 break at 14:20 (in 3 h 02 min)", "", inFocus},
        {"on a break",
         onBreak,
         IndicatorCondition::onBreak,
         "changes-allow-symbolic",
         "Active",
         "Break \u2014 focus at 12:10 (in 52 min)",
         "",
         {"End break", "Add the site of\u2026", "Open today\u2019s report", "Quit"}},
        {"paused",
         paused,
         IndicatorCondition::paused,
         "media-playback-pause-symbolic",
         "NeedsAttention",
         "Paused \u2014 blocking resumes at 11:23 (in 5 min)",
         "",
         {"Resume", "Add the site of\u2026", "Open today\u2019s report", "Quit"}},
        {"a pause just over", pauseOver, IndicatorCondition::focus, "changes-prevent-symbolic", "Active",
         "Focus \u2014 break at 12:00 (in 42 min)", "", inFocus},
        {"an allowance open",
         allowances,
         IndicatorCondition::allowanceOpen,
         "alarm-symbolic",
         "Active",
         "Focus \u2014 news.example open until 11:25 (in 7 min)",
         "reddit.com: 12 min left today\nSteam: 0 min left today\nnews.example: 3 min left today",
         {"Pause\u2026", "Add the site of\u2026", "Open today\u2019s report",
          "Start an allowance of reddit.com (12 min left)", "End news.example now (open until 11:25)",
          "Quit"}},
        {"an opening over",
         closedAllowance,
         IndicatorCondition::focus,
         "changes-prevent-symbolic",
         "Active",
         "Focus \u2014 break at 12:00 (in 42 min)",
         "reddit.com: 12 min left today",
         {"Pause\u2026", "Add the site of\u2026", "Open today\u2019s report",
          "Start an allowance of reddit.com (12 min left)", "Quit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IndicatorView view = IndicatorView::of(c.state, now, utc);
        EXPECT_EQ(view.condition, c.condition);
        EXPECT_EQ(view.iconName, c.iconName);
        EXPECT_EQ(view.status, c.status);
        EXPECT_EQ(view.title, c.title);
        EXPECT_EQ(view.tooltip, c.tooltip);
        ASSERT_FALSE(view.menu.empty());
        EXPECT_EQ(view.menu.front().label, c.title);  // the state line
        EXPECT_FALSE(view.menu.front().enabled);
        EXPECT_EQ(enabledLabels(view), c.enabled);
    }
}

TEST(IndicatorViewTest, AllowanceEntriesNameTheirTarget) {
    DaemonState state = focus();
    state.allowances = {{"reddit.com", false, 12, std::nullopt},
                        {"Steam", true, 4, utc.moment(2025, 3, 12, 11, 30)}};
    const IndicatorView view = IndicatorView::of(state, now, utc);
    std::vector<std::pair<IndicatorCommand, std::string>> commands;
    for (const IndicatorMenuItem& item : view.menu) {
        if (item.command == IndicatorCommand::startAllowance ||
            item.command == IndicatorCommand::endAllowance)
            commands.emplace_back(item.command, item.target);
    }
    EXPECT_EQ(commands, (std::vector<std::pair<IndicatorCommand, std::string>>{
                            {IndicatorCommand::startAllowance, "reddit.com"},
                            {IndicatorCommand::endAllowance, "Steam"}}));
}

TEST(IndicatorViewTest, CountdownCountsAStartedMinute) {
    struct Case {
        double seconds;
        std::string text;
    };
    const std::vector<Case> cases = {
        {-5, "11:17 (now)"},
        {0, "11:18 (now)"},
        {1, "11:18 (in 1 min)"},
        {60, "11:19 (in 1 min)"},
        {61, "11:19 (in 2 min)"},
        {59 * 60, "12:17 (in 59 min)"},
        {3600, "12:18 (in 1 h 00 min)"},
        {3600 + 9 * 60, "12:27 (in 1 h 09 min)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(countdownText(adding(now, c.seconds), now, utc), c.text);
    }
}

}  // namespace
}  // namespace vantry

namespace vantry {
namespace {

TEST(IndicatorViewTest, WhyAnApplicationWasClosed) {
    DaemonState noBreak = focus();
    noBreak.phaseEndsAt.reset();
    DaemonState onBreak = focus();
    onBreak.phase = "break";
    onBreak.phaseEndsAt = utc.moment(2025, 3, 12, 11, 30);
    struct Case {
        std::optional<DaemonState> state;
        std::string text;
    };
    const std::vector<Case> cases = {
        {focus(),
         "Steam is on your blocklist, and blocked applications are closed during focus. The next break "
         "starts at "
         "12:00 (in 42 min)."},
        {noBreak,
         "Steam is on your blocklist, and blocked applications are closed during focus. There is no break "
         "ahead "
         "today."},
        {onBreak, "One of your rules blocks Steam even on a break, which lasts until 11:30 (in 12 min)."},
        {std::nullopt,
         "Steam is on your blocklist, and blocked applications are closed while the block is on."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(whyClosedText("Steam", c.state, now, utc), c.text);
    }
}

}  // namespace
}  // namespace vantry
