#include "core/app/schedule_template.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vantry {
namespace {

using Days = std::optional<std::vector<int64_t>>;
using Role = ScheduleTemplate::RangeRole;

// A generated window without its random id.
struct Shape {
    std::string name, start, end;
    Days days;
    // Lets whole vectors of shapes be compared, days included; absent days and an empty list are
    // not equal.
    bool operator==(const Shape&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Shape.
// Without it a failed comparison would show raw bytes in place of times and days.
void PrintTo(const Shape& shape, std::ostream* out) {
    *out << shape.name << " " << shape.start << "-" << shape.end << " [";
    if (shape.days) {
        for (int64_t day : *shape.days) *out << day << ",";
    } else {
        *out << "absent";
    }
    *out << "]";
}

std::vector<Shape> shapes(const std::vector<BreakWindow>& windows) {
    std::vector<Shape> result;
    // A window without a name becomes "?", which matches no expected name and so shows up as a
    // failure.
    for (const BreakWindow& window : windows)
        result.push_back({window.name.value_or("?"), window.start, window.end, window.days});
    return result;
}

// Days are numbered from 1 for Sunday to 7 for Saturday, so 2 to 6 is Monday to Friday.
const Days weekdays = std::vector<int64_t>{2, 3, 4, 5, 6};
const Days weekend = std::vector<int64_t>{1, 7};

// Minutes after midnight, the unit of the options: at(9, 30) is 570.
int64_t at(int hours, int minutes) { return hours * 60 + minutes; }

TEST(ScheduleTemplateOptionsTest, SelectedDaysAndDaysOff) {
    struct Case {
        Days days;
        std::vector<int64_t> selected, off;
    };
    // Absent and empty both select all seven days. A list holding only an invalid day is not
    // empty, so {9} selects none and all seven are off. Otherwise values outside 1 to 7 are
    // dropped, the rest is sorted and duplicates stay: {7, 2, 2, 0, 8} gives {2, 2, 7}.
    const Case cases[] = {
        {std::nullopt, {1, 2, 3, 4, 5, 6, 7}, {}},
        {std::vector<int64_t>{}, {1, 2, 3, 4, 5, 6, 7}, {}},
        {std::vector<int64_t>{9}, {}, {1, 2, 3, 4, 5, 6, 7}},
        {std::vector<int64_t>{7, 2, 2, 0, 8}, {2, 2, 7}, {1, 3, 4, 5, 6}},
        {weekdays, {2, 3, 4, 5, 6}, {1, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.days));
        const ScheduleTemplateOptions options{0, 0, c.days, true};
        EXPECT_EQ(options.selectedDays(), c.selected);
        EXPECT_EQ(options.daysOff(), c.off);
    }
    EXPECT_EQ(ScheduleTemplateOptions::weekdays(), *weekdays);
    // An end at or before the start belongs to the next day. Equal ends therefore wrap, while an
    // end one minute later does not.
    EXPECT_TRUE((ScheduleTemplateOptions{at(22, 0), at(2, 0), {}, false}.wrapsMidnight()));
    EXPECT_TRUE((ScheduleTemplateOptions{at(9, 0), at(9, 0), {}, false}.wrapsMidnight()));
    EXPECT_FALSE((ScheduleTemplateOptions{at(9, 0), at(9, 1), {}, false}.wrapsMidnight()));
}

TEST(ScheduleTemplateTest, RangeLengthAndShift) {
    // A range that wraps gains a day of 1440 minutes: from 23:30 to 00:30 is 30 - 1410 + 1440 =
    // 60. Equal ends mean a full day, not an empty range.
    EXPECT_EQ(ScheduleTemplate::rangeLength({at(9, 0), at(18, 0), {}, true}), 540);
    EXPECT_EQ(ScheduleTemplate::rangeLength({at(23, 30), at(0, 30), {}, true}), 60);
    EXPECT_EQ(ScheduleTemplate::rangeLength({at(8, 0), at(8, 0), {}, true}), 1440);

    struct Case {
        Days days;
        int64_t by;
        Days shifted;
    };
    // Days move around the week and are sorted again: {7, 1} by 1 becomes 1 and 2, and day 1 by -1
    // becomes 7. A shift of 8 equals a shift of 1. Absent and empty lists stay as they are, and a
    // shift of 0 does not even sort.
    const Case cases[] = {
        {std::nullopt, 1, std::nullopt},
        {std::vector<int64_t>{}, 3, std::vector<int64_t>{}},
        {std::vector<int64_t>{7, 1}, 0, std::vector<int64_t>{7, 1}},  // left exactly as it was
        {std::vector<int64_t>{7, 1}, 1, std::vector<int64_t>{1, 2}},
        {weekdays, 1, std::vector<int64_t>{3, 4, 5, 6, 7}},
        {std::vector<int64_t>{1, 2}, -1, std::vector<int64_t>{1, 7}},
        {std::vector<int64_t>{1}, 8, std::vector<int64_t>{2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.days) + " by " + std::to_string(c.by));
        EXPECT_EQ(ScheduleTemplate::shift(c.days, c.by), c.shifted);
    }
}

TEST(ScheduleTemplateTest, PomodoroDefaults) {
    const ScheduleTemplate pomodoro = *ScheduleTemplate::named("pomodoro");
    // Work takes 25 minutes, three breaks take 5 and the fourth takes 20, so a cycle is 3 * 30 +
    // 45 = 135 minutes. Four cycles fill the 540 minutes exactly and the last break ends at 18:00.
    // "Day off" runs a full day from 09:00, so Saturday's window meets Sunday's, and Sunday's ends
    // when Monday's range starts.
    const std::vector<Shape> expected = {
        {"Short break", "09:25", "09:30", weekdays}, {"Short break", "09:55", "10:00", weekdays},
        {"Short break", "10:25", "10:30", weekdays}, {"Long break", "10:55", "11:15", weekdays},
        {"Short break", "11:40", "11:45", weekdays}, {"Short break", "12:10", "12:15", weekdays},
        {"Short break", "12:40", "12:45", weekdays}, {"Long break", "13:10", "13:30", weekdays},
        {"Short break", "13:55", "14:00", weekdays}, {"Short break", "14:25", "14:30", weekdays},
        {"Short break", "14:55", "15:00", weekdays}, {"Long break", "15:25", "15:45", weekdays},
        {"Short break", "16:10", "16:15", weekdays}, {"Short break", "16:40", "16:45", weekdays},
        {"Short break", "17:10", "17:15", weekdays}, {"Long break", "17:40", "18:00", weekdays},
        {"After hours", "18:00", "09:00", weekdays}, {"Day off", "09:00", "09:00", weekend},
    };
    EXPECT_EQ(shapes(pomodoro.windows(pomodoro.defaults)), expected);
}

TEST(ScheduleTemplateTest, Generators) {
    struct Case {
        const char* name;
        const char* id;
        ScheduleTemplateOptions options;
        std::vector<Shape> windows;
    };
    const Days monday = std::vector<int64_t>{2};
    const Days saturday = std::vector<int64_t>{7};
    const std::vector<Case> cases = {
        {"pomodoro of 25 minutes: no rounds", "pomodoro", {at(9, 0), at(9, 25), monday, false}, {}},
        {"pomodoro of 26 minutes: one minute",
         "pomodoro",
         {at(9, 0), at(9, 26), monday, false},
         {{"Short break", "09:25", "09:26", monday}}},
        {"pomodoro break cut at the end",
         "pomodoro",
         {at(9, 0), at(9, 28), monday, false},
         {{"Short break", "09:25", "09:28", monday}}},
        {"pomodoro long break cut at the end",
         "pomodoro",
         {at(9, 0), at(10, 58), monday, false},
         {{"Short break", "09:25", "09:30", monday},
          {"Short break", "09:55", "10:00", monday},
          {"Short break", "10:25", "10:30", monday},
          {"Long break", "10:55", "10:58", monday}}},
        {"pomodoro across midnight moves later rounds to the next day",
         "pomodoro",
         {at(23, 0), at(1, 0), saturday, true},
         {{"Short break", "23:25", "23:30", saturday},
          {"Short break", "23:55", "00:00", saturday},
          {"Short break", "00:25", "00:30", std::vector<int64_t>{1}},
          {"Long break", "00:55", "01:00", std::vector<int64_t>{1}},
          {"After hours", "01:00", "23:00", std::vector<int64_t>{1}},
          {"Day off", "23:00", "23:00", std::vector<int64_t>{1, 2, 3, 4, 5, 6}}}},
        {"school day defaults",
         "schoolday",
         ScheduleTemplate::named("schoolday")->defaults,
         {{"Break", "09:20", "09:30", weekdays},
          {"Break", "10:20", "10:30", weekdays},
          {"Break", "11:20", "11:30", weekdays},
          {"Break", "12:20", "12:30", weekdays},
          {"Break", "13:20", "13:30", weekdays},
          {"Break", "14:20", "14:30", weekdays},
          {"Break", "15:20", "15:30", weekdays},
          {"Break", "16:20", "16:30", weekdays},
          {"Break", "17:20", "17:30", weekdays},
          {"Lunch", "12:30", "13:30", weekdays},
          {"After hours", "17:30", "08:30", weekdays},
          {"Day off", "08:30", "08:30", weekend}}},
        {"52/17 cut at the end",
         "fifty-two",
         {at(9, 0), at(10, 0), std::nullopt, true},
         {{"Break", "09:52", "10:00", std::nullopt}, {"After hours", "10:00", "09:00", std::nullopt}}},
        {"52/17 no longer than the work", "fifty-two", {at(9, 0), at(9, 52), std::nullopt, false}, {}},
        {"52/17 two rounds",
         "fifty-two",
         {at(9, 0), at(11, 30), monday, false},
         {{"Break", "09:52", "10:09", monday}, {"Break", "11:01", "11:18", monday}}},
        {"90/20 defaults",
         "ultradian",
         ScheduleTemplate::named("ultradian")->defaults,
         {{"Break", "10:30", "10:50", weekdays},
          {"Break", "12:20", "12:40", weekdays},
          {"Break", "14:10", "14:30", weekdays},
          {"Break", "16:00", "16:20", weekdays},
          {"Break", "17:50", "18:00", weekdays},
          {"After hours", "18:00", "09:00", weekdays},
          {"Day off", "09:00", "09:00", weekend}}},
        {"deep work defaults",
         "deep-work",
         ScheduleTemplate::named("deep-work")->defaults,
         {{"Open afternoon", "13:00", "18:00", weekdays},
          {"After hours", "18:00", "09:00", weekdays},
          {"Day off", "09:00", "09:00", weekend}}},
        {"deep work of exactly four hours", "deep-work", {at(9, 0), at(13, 0), monday, false}, {}},
        {"deep work past midnight",
         "deep-work",
         {at(22, 0), at(6, 0), std::vector<int64_t>{6}, false},
         {{"Open afternoon", "02:00", "06:00", saturday}}},
        {"workday defaults",
         "workday",
         ScheduleTemplate::named("workday")->defaults,
         {{"Lunch", "12:30", "13:30", weekdays},
          {"After hours", "18:00", "09:00", weekdays},
          {"Day off", "09:00", "09:00", weekend}}},
        {"workday without lunch",
         "workday",
         {at(13, 0), at(18, 0), weekdays, true},
         {{"After hours", "18:00", "13:00", weekdays}, {"Day off", "13:00", "13:00", weekend}}},
        {"workday ending at 13:30 still has lunch",
         "workday",
         {at(9, 0), at(13, 30), weekdays, false},
         {{"Lunch", "12:30", "13:30", weekdays}}},
        {"workday ending at 13:29 has none", "workday", {at(9, 0), at(13, 29), weekdays, false}, {}},
        {"a range past midnight shifts the after-hours days",
         "workday",
         {at(22, 0), at(2, 0), weekdays, true},
         {{"After hours", "02:00", "22:00", std::vector<int64_t>{3, 4, 5, 6, 7}},
          {"Day off", "22:00", "22:00", weekend}}},
        {"night shift with lunch after midnight",
         "workday",
         {at(20, 0), at(14, 0), saturday, false},
         {{"Lunch", "12:30", "13:30", std::vector<int64_t>{1}}}},
        {"digital sunset defaults",
         "digital-sunset",
         ScheduleTemplate::named("digital-sunset")->defaults,
         {{"Daytime", "07:00", "21:00", std::nullopt}}},
        {"digital sunset on some days",
         "digital-sunset",
         {at(21, 0), at(7, 0), weekdays, true},
         {{"Daytime", "07:00", "21:00", std::vector<int64_t>{3, 4, 5, 6, 7}},
          {"Day off", "21:00", "21:00", weekend}}},
        {"weekends only defaults",
         "weekends",
         ScheduleTemplate::named("weekends")->defaults,
         {{"Weekend", "00:00", "00:00", weekend}}},
        {"weekends only, not free", "weekends", {0, 0, weekdays, false}, {}},
        {"one hour across midnight",
         "one-hour",
         {at(23, 30), at(0, 30), std::nullopt, true},
         {{"Daily window", "23:30", "00:30", std::nullopt}}},
        {"one hour with equal ends",
         "one-hour",
         {at(19, 0), at(19, 0), monday, false},
         {{"Daily window", "19:00", "19:00", monday}}},
        {"one hour ignores freeOutsideRange",
         "one-hour",
         {at(19, 0), at(20, 0), weekdays, true},
         {{"Daily window", "19:00", "20:00", weekdays}}},
        {"not free outside: only the rhythm",
         "workday",
         {at(9, 0), at(18, 0), weekdays, false},
         {{"Lunch", "12:30", "13:30", weekdays}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = ScheduleTemplate::named(c.id);
        ASSERT_TRUE(found);
        EXPECT_EQ(shapes(found->windows(c.options)), c.windows);
    }
}

TEST(ScheduleTemplateTest, EmptyRangeGivesNothingUnlessOnlyDaysMatter) {
    // The start lies beyond the 1440 minutes of a day, so even with a day added for wrapping the
    // length is 100 - 3000 + 1440 = -1460, which is no usable range.
    const ScheduleTemplateOptions impossible{3000, 100, weekdays, true};
    for (const ScheduleTemplate& candidate : ScheduleTemplate::all()) {
        SCOPED_TRACE(candidate.id);
        // Holds both ways: templates with a range must return nothing, and a daysOnly template
        // must still return its window, because it does not depend on the times.
        EXPECT_EQ(candidate.windows(impossible).empty(), candidate.rangeRole != Role::daysOnly);
    }
}

TEST(ScheduleTemplateTest, EveryWindowIsValidWithAFreshId) {
    // Ids are gathered over all templates and both rounds. The set drops duplicates, so its size
    // equals the count only if no id occurs twice; the second round catches ids that are made once
    // and handed out again.
    std::set<Uuid> ids;
    size_t count = 0;
    for (const ScheduleTemplate& candidate : ScheduleTemplate::all()) {
        for (int round = 0; round < 2; ++round) {
            for (const BreakWindow& window : candidate.windows(candidate.defaults)) {
                EXPECT_TRUE(window.isValid()) << candidate.id << " " << window.start << "-" << window.end;
                ids.insert(window.id);
                ++count;
            }
        }
    }
    EXPECT_EQ(ids.size(), count);
}

TEST(ScheduleTemplateTest, Catalogue) {
    struct Row {
        const char* id;
        const char* name;
        const char* icon;
        Role role;
        bool showsFreeOutsideRange;
        std::optional<std::string> focusName;
        ScheduleTemplateOptions defaults;
    };
    const Row rows[] = {
        {"pomodoro", "Pomodoro", "timer", Role::workHours, true, "Pomodoro", {540, 1080, weekdays, true}},
        {"schoolday",
         "School day",
         "graduationcap.fill",
         Role::workHours,
         true,
         "Class",
         {510, 1050, weekdays, true}},
        {"fifty-two", "52 / 17", "figure.walk", Role::workHours, true, "Sprint", {540, 1080, weekdays, true}},
        {"ultradian",
         "90 / 20",
         "waveform.path.ecg",
         Role::workHours,
         true,
         "Deep work",
         {540, 1080, weekdays, true}},
        {"deep-work",
         "Deep work mornings",
         "sunrise.fill",
         Role::workHours,
         true,
         "Deep work",
         {540, 1080, weekdays, true}},
        {"workday", "Workday", "briefcase.fill", Role::workHours, true, "Work", {540, 1080, weekdays, true}},
        {"digital-sunset",
         "Digital sunset",
         "moon.stars.fill",
         Role::blockedHours,
         false,
         "Wind down",
         {1260, 420, std::nullopt, true}},
        {"weekends",
         "Weekends only",
         "calendar.badge.checkmark",
         Role::daysOnly,
         false,
         "Monk mode",
         {0, 0, weekdays, true}},
        {"one-hour",
         "One hour a day",
         "1.circle.fill",
         Role::breakWindow,
         false,
         std::nullopt,
         {1140, 1200, std::nullopt, true}},
    };
    const auto& all = ScheduleTemplate::all();
    ASSERT_EQ(all.size(), std::size(rows));
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(all[i].id, rows[i].id);
        EXPECT_EQ(all[i].name, rows[i].name);
        EXPECT_EQ(all[i].icon, rows[i].icon);
        EXPECT_EQ(all[i].rangeRole, rows[i].role);
        EXPECT_TRUE(all[i].showsDays);
        EXPECT_EQ(all[i].showsFreeOutsideRange, rows[i].showsFreeOutsideRange);
        EXPECT_EQ(all[i].suggestedFocusName, rows[i].focusName);
        EXPECT_EQ(all[i].defaults, rows[i].defaults);
        EXPECT_FALSE(all[i].tagline.empty());
        EXPECT_FALSE(all[i].description.empty());
    }
    EXPECT_EQ(all[1].tagline, "50-minute periods, 10-minute breaks, an hour for lunch.");
    EXPECT_EQ(
        all[5].description,
        "The classic nine-to-five fence: distractions are blocked while you work, with an hour off at lunch, "
        "and free once the workday ends. Nothing fancy — the schedule most people actually want.");
}

TEST(ScheduleTemplateTest, NamedAndEquality) {
    EXPECT_EQ(ScheduleTemplate::named("workday")->name, "Workday");
    EXPECT_EQ(*ScheduleTemplate::named("workday"), ScheduleTemplate::all()[5]);
    // Ids are matched by exact case, and an unknown or empty id gives no template.
    EXPECT_FALSE(ScheduleTemplate::named("Workday"));
    EXPECT_FALSE(ScheduleTemplate::named(""));

    // A copy, so the shared catalogue keeps its name. Changing the name does not affect equality,
    // so two templates that compare equal may still differ in their texts.
    ScheduleTemplate renamed = ScheduleTemplate::all()[0];
    renamed.name = "Other";
    EXPECT_EQ(renamed, ScheduleTemplate::all()[0]);
    EXPECT_NE(renamed, ScheduleTemplate::all()[1]);
}

TEST(ScheduleTemplateTest, EditorLabels) {
    struct Case {
        const char* id;
        ScheduleTemplate::RangeLabels labels;
        const char* daysLabel;
    };
    // The four ids have four different range roles, and the wording differs with them. The
    // weekends template works on days only, so its range labels are empty while it still has a
    // label for the days.
    const Case cases[] = {
        {"workday", {"Work hours", "from", "to"}, "Work days"},
        {"digital-sunset", {"Blocked", "from", "until"}, "Blocked days"},
        {"one-hour", {"Break", "from", "until"}, "On these days"},
        {"weekends", {"", "", ""}, "Blocked days"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto found = ScheduleTemplate::named(c.id);
        EXPECT_EQ(found->rangeLabels(), c.labels);
        EXPECT_EQ(found->daysLabel(), c.daysLabel);
    }
}

}  // namespace
}  // namespace vantry
