#include "core/app/schedule_template.hpp"

#include <algorithm>
#include <cstdio>

namespace vantry {

namespace {

constexpr int64_t minutesPerDay = 1440;
// Lunch at 12:30 for an hour.
constexpr int64_t lunchStart = 750;
constexpr int64_t lunchLength = 60;

// A window from `start` to `end`, minutes counted from the midnight of the day the
// range starts on, listed under the days of that anchor day shifted to the day
// on which the window starts.
BreakWindow window(const char* name, int64_t start, int64_t end,
                   const std::optional<std::vector<int64_t>>& days) {
    BreakWindow result;  // a fresh random id
    result.name = name;
    result.start = ScheduleTemplate::timeText(start);
    // Only times of day are stored. An end at or before the start therefore falls on the next day,
    // and equal texts stand for 24 hours, which is how breakIntervals reads them.
    result.end = ScheduleTemplate::timeText(end);
    // For a range from 22:00 (1320), a break 150 minutes in starts at 1470. That is 00:30 with a
    // shift of 1, so a Monday range lists this break under Tuesday.
    result.days = ScheduleTemplate::shift(days, start / minutesPerDay);
    return result;
}

// Work of `work` minutes, then a break of `pause`, from the start of the range
// to its end; a break that would pass the end is cut there and is the last.
void intervalRhythm(std::vector<BreakWindow>& windows, const ScheduleTemplateOptions& options, int64_t work,
                    int64_t pause, const char* name) {
    const int64_t a = options.rangeStart, length = ScheduleTemplate::rangeLength(options);
    // Without this check a range no longer than one work block would get a break starting at or
    // after its end.
    if (length <= work) return;
    for (int64_t s = work;;) {
        const int64_t e = std::min(length, s + pause);
        windows.push_back(window(name, a + s, a + e, options.days));
        // For 52 / 17 over 09:00 to 18:00 (540 minutes) the breaks start at 52, 121 and so on up
        // to 535. The last would end at 552, so it is cut to 17:55 to 18:00 and the loop stops
        // here.
        if (s + pause >= length) return;
        s = e + work;
        // The range may also end during work, in which case no further break follows.
        if (s >= length) return;
    }
}

// 25-minute rounds with 5-minute breaks and a 20-minute break after every fourth.
void pomodoroRounds(std::vector<BreakWindow>& windows, const ScheduleTemplateOptions& options) {
    const int64_t a = options.rangeStart, length = ScheduleTemplate::rangeLength(options);
    // A round takes 25 minutes, so 26 is the shortest range that leaves a minute of break.
    if (length < 26) return;
    // Breaks start at minutes 25, 55, 85 and 115; the fourth is long and ends at 135, so the next
    // starts at 160. A 540-minute range holds exactly four such cycles, the last long break
    // running from 520 to 540.
    for (int64_t s = 25, round = 1;; ++round) {
        const bool longBreak = round % 4 == 0;
        const int64_t pause = longBreak ? 20 : 5;
        const int64_t e = std::min(length, s + pause);
        windows.push_back(window(longBreak ? "Long break" : "Short break", a + s, a + e, options.days));
        if (s + pause >= length) return;
        s = e + 25;
        if (s >= length) return;
    }
}

// An hour at 12:30 when the range holds all of it.
void lunch(std::vector<BreakWindow>& windows, const ScheduleTemplateOptions& options) {
    const int64_t a = options.rangeStart, length = ScheduleTemplate::rangeLength(options);
    // Minutes from the start of the range to the next 12:30, from 0 to 1439. A start at 09:00
    // gives 750 - 540 = 210. A start at 22:00 gives 870, which is 12:30 on the following day, and
    // window() shifts the weekdays to match.
    const int64_t offset =
        (((lunchStart - a + minutesPerDay) % minutesPerDay) + minutesPerDay) % minutesPerDay;
    // Lunch is dropped rather than shortened: from 09:00 the range must last at least 270 minutes,
    // that is until 13:30.
    if (length < offset + lunchLength) return;
    windows.push_back(window("Lunch", a + offset, a + offset + lunchLength, options.days));
}

// When the time outside the range is free: the rest of the day after the range,
// and whole days on the days not selected.
void outsideRange(std::vector<BreakWindow>& windows, const ScheduleTemplateOptions& options,
                  const char* afterHoursName, const char* dayOffName) {
    if (!options.freeOutsideRange) return;
    const int64_t a = options.rangeStart, length = ScheduleTemplate::rangeLength(options);
    // A range of 1440 minutes leaves nothing outside it, and a window with equal ends would free
    // the whole day instead. When the range crosses midnight, a + length passes 1440 and the free
    // time is listed under the following weekday.
    if (length < minutesPerDay) windows.push_back(window(afterHoursName, a + length, a, options.days));
    const std::vector<int64_t> daysOff = options.daysOff();
    if (!daysOff.empty()) {
        // Equal ends make a full day counted from the range's start, not from midnight, so it
        // joins the after-hours window. With 09:00 to 18:00 on weekdays, Friday's free time runs
        // until Saturday 09:00, Saturday's until Sunday 09:00 and Sunday's until Monday 09:00. The
        // days off are already final weekdays and are set directly, without a shift.
        BreakWindow dayOff = window(dayOffName, a, a, std::nullopt);
        dayOff.days = daysOff;
        windows.push_back(std::move(dayOff));
    }
}

using Options = ScheduleTemplateOptions;
using Windows = std::vector<BreakWindow>;

std::vector<ScheduleTemplate> catalogue() {
    using Role = ScheduleTemplate::RangeRole;
    const auto weekdays = Options::weekdays();
    std::vector<ScheduleTemplate> templates;

    templates.push_back({
        "pomodoro",
        "Pomodoro",
        "25 minutes on, 5 off. A longer break every four rounds.",
        "Named after the tomato-shaped kitchen timer it was first kept with: 25 minutes of focus, a "
        "5-minute break, repeat — and after every fourth round a longer break of 20 minutes. The first "
        "round starts the moment your work hours do, and the rounds run until they end. Short enough to "
        "start, steady enough to carry a whole day.",
        "timer",
        Role::workHours,
        true,
        true,
        "Pomodoro",
        Options{540, 1080, weekdays, true},
        [](const Options& options) {
            Windows windows;
            pomodoroRounds(windows, options);
            outsideRange(windows, options, "After hours", "Day off");
            return windows;
        },
    });
    templates.push_back({
        "schoolday",
        "School day",
        "50-minute periods, 10-minute breaks, an hour for lunch.",
        "The rhythm every school already runs on: a 50-minute class, a 10-minute break, repeat — with a "
        "full hour for lunch at 12:30. Familiar, forgiving, and easy to stick to.",
        "graduationcap.fill",
        Role::workHours,
        true,
        true,
        "Class",
        Options{510, 1050, weekdays, true},
        [](const Options& options) {
            Windows windows;
            intervalRhythm(windows, options, 50, 10, "Break");
            lunch(windows, options);
            outsideRange(windows, options, "After hours", "Day off");
            return windows;
        },
    });
    templates.push_back({
        "fifty-two",
        "52 / 17",
        "52 minutes of work, then a 17-minute break.",
        "Taken from a study of how the most productive people actually spend their day: they work for about "
        "52 minutes, then step away for 17 — long enough to leave the desk, not just switch tabs. From the "
        "start of your work hours to the end, the day keeps that steady beat of sprint and walk.",
        "figure.walk",
        Role::workHours,
        true,
        true,
        "Sprint",
        Options{540, 1080, weekdays, true},
        [](const Options& options) {
            Windows windows;
            intervalRhythm(windows, options, 52, 17, "Break");
            outsideRange(windows, options, "After hours", "Day off");
            return windows;
        },
    });
    templates.push_back({
        "ultradian",
        "90 / 20",
        "Ninety minutes of deep concentration, twenty of real rest.",
        "Built on the body's own ultradian cycle, the waves of alertness that rise and fall about every 90 "
        "minutes through the day as well as the night: ride one wave in deep concentration, then rest for "
        "about 20 minutes — away from the screen — before the next. A nine-to-six day holds five of these "
        "long blocks, each one worth protecting.",
        "waveform.path.ecg",
        Role::workHours,
        true,
        true,
        "Deep work",
        Options{540, 1080, weekdays, true},
        [](const Options& options) {
            Windows windows;
            intervalRhythm(windows, options, 90, 20, "Break");
            outsideRange(windows, options, "After hours", "Day off");
            return windows;
        },
    });
    templates.push_back({
        "deep-work",
        "Deep work mornings",
        "Four protected hours every morning, then the day opens up.",
        "Borrowed from the writers and scientists who did their hardest thinking first thing and kept the "
        "rest of the day for everything else: the same block of about four hours, at the same time every "
        "day, starting when your work hours begin. After that the day opens up — messages, meetings, "
        "errands. One long stretch of real depth beats a day of scattered half-focus.",
        "sunrise.fill",
        Role::workHours,
        true,
        true,
        "Deep work",
        Options{540, 1080, weekdays, true},
        [](const Options& options) {
            Windows windows;
            const int64_t a = options.rangeStart, length = ScheduleTemplate::rangeLength(options);
            if (length > 240) windows.push_back(window("Open afternoon", a + 240, a + length, options.days));
            outsideRange(windows, options, "After hours", "Day off");
            return windows;
        },
    });
    templates.push_back({
        "workday",
        "Workday",
        "Blocked during work hours, apart from lunch. Evenings and days off are open.",
        "The classic nine-to-five fence: distractions are blocked while you work, with an hour off at "
        "lunch, and free once the workday ends. Nothing fancy — the schedule most people actually want.",
        "briefcase.fill",
        Role::workHours,
        true,
        true,
        "Work",
        Options{540, 1080, weekdays, true},
        [](const Options& options) {
            Windows windows;
            lunch(windows, options);
            outsideRange(windows, options, "After hours", "Day off");
            return windows;
        },
    });
    templates.push_back({
        "digital-sunset",
        "Digital sunset",
        "Feeds go dark in the evening and come back in the morning.",
        "Screens off before bed: the sites are blocked from the evening until the morning, every day, and "
        "open the rest of the time. Named after the habit of putting devices away when the sun goes down — "
        "the schedule for better sleep rather than more work.",
        "moon.stars.fill",
        Role::blockedHours,
        true,
        false,
        "Wind down",
        Options{1260, 420, std::nullopt, true},
        [](const Options& options) {
            Windows windows;
            outsideRange(windows, options, "Daytime", "Day off");
            return windows;
        },
    });
    templates.push_back({
        "weekends",
        "Weekends only",
        "Blocked around the clock on weekdays. The weekend is yours.",
        "Monk mode, Monday to Friday: nothing comes back during the week, not even in the evening, and "
        "everything comes back on the weekend. Pick which days count as the week.",
        "calendar.badge.checkmark",
        Role::daysOnly,
        true,
        false,
        "Monk mode",
        Options{0, 0, weekdays, true},
        [](const Options& options) {
            Windows windows;
            outsideRange(windows, options, "After hours", "Weekend");
            return windows;
        },
    });
    templates.push_back({
        "one-hour",
        "One hour a day",
        "A single daily window. Focus time the rest of the day.",
        "The strictest schedule that still has a release valve: one window a day — an hour in the evening "
        "by default — and the blocklist enforced the other 23. Good for a reset, or for feeds you want to "
        "keep but not live in.",
        "1.circle.fill",
        Role::breakWindow,
        true,
        false,
        std::nullopt,
        Options{1140, 1200, std::nullopt, true},
        [](const Options& options) {
            const int64_t a = options.rangeStart;
            return Windows{
                window("Daily window", a, a + ScheduleTemplate::rangeLength(options), options.days)};
        },
    });
    return templates;
}

}  // namespace

ScheduleTemplate::RangeLabels ScheduleTemplate::rangeLabels() const {
    switch (rangeRole) {
        case RangeRole::workHours:
            return {"Work hours", "from", "to"};
        case RangeRole::blockedHours:
            return {"Blocked", "from", "until"};
        case RangeRole::breakWindow:
            return {"Break", "from", "until"};
        case RangeRole::daysOnly:
            return {"", "", ""};
    }
    // Reached only by a value that is none of the enumerators; the switch has no default, so
    // compilers can warn when a new role is not handled.
    return {"", "", ""};
}

std::string ScheduleTemplate::daysLabel() const {
    switch (rangeRole) {
        case RangeRole::workHours:
            return "Work days";
        case RangeRole::breakWindow:
            return "On these days";
        case RangeRole::blockedHours:
        case RangeRole::daysOnly:
            return "Blocked days";
    }
    return "Blocked days";
}

std::vector<BreakWindow> ScheduleTemplate::windows(const ScheduleTemplateOptions& options) const {
    // The generators count on a positive length; with a length of 0, outsideRange would add a
    // window with equal ends, a whole free day. Calling generate directly skips this check.
    if (rangeLength(options) <= 0 && rangeRole != RangeRole::daysOnly) return {};
    return generate(options);
}

const std::vector<ScheduleTemplate>& ScheduleTemplate::all() {
    // Initialised once, even when several threads make the first call, so the returned reference
    // stays valid until the program exits.
    static const std::vector<ScheduleTemplate> templates = catalogue();
    return templates;
}

std::optional<ScheduleTemplate> ScheduleTemplate::named(std::string_view id) {
    for (const ScheduleTemplate& candidate : all()) {
        // Returns a copy, which the caller may change without touching the catalogue.
        if (candidate.id == id) return candidate;
    }
    return std::nullopt;
}

int64_t ScheduleTemplate::rangeLength(const ScheduleTemplateOptions& options) {
    if (options.rangeStart < options.rangeEnd) return options.rangeEnd - options.rangeStart;
    // 21:00 to 07:00 gives 420 + 1440 - 1260 = 600.
    return options.rangeEnd + minutesPerDay - options.rangeStart;
}

std::optional<std::vector<int64_t>> ScheduleTemplate::shift(const std::optional<std::vector<int64_t>>& days,
                                                            int64_t by) {
    // An empty list means every day, just as an absent one does, so there is nothing to move.
    if (!days || days->empty() || by == 0) return days;
    std::vector<int64_t> shifted;
    shifted.reserve(days->size());
    // Days are counted from 0 for the modulo and from 1 again afterwards: Saturday (7) moved by 1
    // becomes Sunday (1). The second modulo keeps negative shifts in range. Wrapping can break the
    // order, so the list is sorted below.
    for (int64_t day : *days) shifted.push_back((((day + by - 1) % 7) + 7) % 7 + 1);
    std::sort(shifted.begin(), shifted.end());
    return shifted;
}

std::string ScheduleTemplate::timeText(int64_t minute) {
    // The remainder of a negative number is negative in C++, so a day is added: -30 becomes 1410,
    // or "23:30".
    const int64_t ofDay = ((minute % minutesPerDay) + minutesPerDay) % minutesPerDay;
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", int(ofDay / 60), int(ofDay % 60));
    return text;
}

}  // namespace vantry
