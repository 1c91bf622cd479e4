/*
 * Renders the catalogue of ready-made schedules twice, as indented text for people and as a JSON
 * array for scripts. Both forms walk ScheduleTemplate::all() in its order and take the windows
 * that each entry generates from its own defaults. The text form turns weekday numbers and window
 * times into phrases through daysText and windowText, while the JSON form keeps the encoded
 * values. No state outlives a call.
 */
#include "ctl/template_text.hpp"

#include <array>
#include <cstdio>

#include "core/app/schedule_template.hpp"
#include "core/joined.hpp"
#include "ctl/text_format.hpp"

namespace vantry::ctl {

namespace {

constexpr std::string_view enDash = "\u2013";

std::string_view roleName(ScheduleTemplate::RangeRole role) {
    switch (role) {
        case ScheduleTemplate::RangeRole::workHours:
            return "workHours";
        case ScheduleTemplate::RangeRole::blockedHours:
            return "blockedHours";
        case ScheduleTemplate::RangeRole::breakWindow:
            return "breakWindow";
        case ScheduleTemplate::RangeRole::daysOnly:
            return "daysOnly";
    }
    // Reached only by a value that matches none of the cases.
    return "";
}

}  // namespace

std::string daysText(const std::optional<std::vector<int64_t>>& days) {
    if (!days || days->empty()) return "Every day";
    std::array<bool, 8> selected{};  // indexed by weekday number; 0 unused
    size_t count = 0;
    for (int64_t day : *days) {
        // The range test comes first because the number then indexes the array. Repeats are
        // skipped so that count holds distinct days, which the comparisons with 0 and 7 rely on:
        // {2, 2, 9} counts as 1.
        if (day >= 1 && day <= 7 && !selected[size_t(day)]) {
            selected[size_t(day)] = true;
            ++count;
        }
    }
    if (count == 0) return "No day";
    // With all seven days selected, every day has a selected predecessor, so the loop below would
    // find no start of a run and return an empty text.
    if (count == 7) return "Every day";

    // Both steps stay within 1 to 7 and wrap at the ends: next(7) is 0 + 1 = 1, previous(1) is 6 %
    // 7 + 1 = 7.
    const auto next = [](int64_t day) { return day % 7 + 1; };
    const auto previous = [](int64_t day) { return (day + 5) % 7 + 1; };
    std::vector<std::string> parts;
    // Monday first: 2, 3, ..., 7, 1. Not every day is selected, so every run has a first day.
    for (int64_t offset = 0; offset < 7; ++offset) {
        const int64_t first = (offset + 1) % 7 + 1;
        // A day opens a run only if the day before it is not selected, so a run is written once
        // and from its true start. For {7, 1, 2} Monday is passed over because Sunday is selected,
        // and the run comes out at Saturday as "Sat–Mon".
        if (!selected[size_t(first)] || selected[size_t(previous(first))]) continue;
        int64_t last = first, length = 1;
        while (selected[size_t(next(last))]) {
            last = next(last);
            ++length;
        }
        if (length >= 3) {
            parts.push_back(std::string(weekdayShortName(first)) + std::string(enDash) +
                            std::string(weekdayShortName(last)));
        } else {
            // The end is tested after the day is added, since a run can wrap and its last number
            // be smaller than its first: for 7 to 1 a test such as day <= last would fail at once.
            for (int64_t day = first;; day = next(day)) {
                parts.emplace_back(weekdayShortName(day));
                if (day == last) break;
            }
        }
    }
    return joined(parts, ", ");
}

std::string windowText(const BreakWindow& window) {
    std::string text = daysText(window.days) + " " + window.start + std::string(enDash) + window.end;
    const auto start = window.startMinutes(), end = window.endMinutes();
    // The times are printed as stored; the minute values serve only to choose the note, which is
    // left out when either of them is absent.
    if (start && end) {
        if (*end == *start) {
            text += " (24 hours)";
        } else if (*end < *start) {
            text += " (next day)";
        }
    }
    return text + " " + window.displayName();
}

std::string templatesText() {
    std::string text;
    for (const ScheduleTemplate& entry : ScheduleTemplate::all()) {
        if (!text.empty()) text += "\n";
        text += entry.id + ": " + entry.name + "\n";
        text += "  " + entry.tagline + "\n";
        const ScheduleTemplate::RangeLabels labels = entry.rangeLabels();
        // Where only the days matter there is no range to show.
        if (!labels.title.empty()) {
            text += "  " + labels.title + ": " + ScheduleTemplate::timeText(entry.defaults.rangeStart) +
                    std::string(enDash) + ScheduleTemplate::timeText(entry.defaults.rangeEnd) + "\n";
        }
        text += "  " + entry.daysLabel() + ": " + daysText(entry.defaults.days) + "\n";
        const std::vector<BreakWindow> windows = entry.windows(entry.defaults);
        if (windows.empty()) {
            text += "  No break windows with these defaults.\n";
        } else {
            text += "  Break windows with these defaults:\n";
            for (const BreakWindow& window : windows) text += "    " + windowText(window) + "\n";
        }
    }
    return text;
}

json::Json templatesJson() {
    json::Json list = json::Json::array();
    for (const ScheduleTemplate& entry : ScheduleTemplate::all()) {
        json::Json object = json::Json::object();
        object["id"] = entry.id;
        object["name"] = entry.name;
        object["tagline"] = entry.tagline;
        object["description"] = entry.description;
        object["icon"] = entry.icon;
        object["rangeRole"] = roleName(entry.rangeRole);
        const ScheduleTemplate::RangeLabels labels = entry.rangeLabels();
        // Written even when the title is empty, whereas the text form then drops the range line.
        object["rangeLabels"] = {{"title", labels.title}, {"from", labels.from}, {"to", labels.to}};
        object["daysLabel"] = entry.daysLabel();
        object["showsDays"] = entry.showsDays;
        object["showsFreeOutsideRange"] = entry.showsFreeOutsideRange;
        // The key is absent, not null, when there is no suggestion, so a script has to test for
        // its presence.
        if (entry.suggestedFocusName) object["suggestedFocusName"] = *entry.suggestedFocusName;
        object["defaults"] = entry.defaults.encode();
        json::Json windows = json::Json::array();
        for (const BreakWindow& window : entry.windows(entry.defaults)) windows.push_back(window.encode());
        object["windows"] = std::move(windows);
        list.push_back(std::move(object));
    }
    return list;
}

}  // namespace vantry::ctl
