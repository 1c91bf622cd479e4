#pragma once

// Ready-made schedules: each names a rhythm (Pomodoro rounds, school periods, a
// workday with lunch, an evening block, ...), describes it, says which options
// the editor offers, and generates the break windows for the options chosen.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/schedule_template_options.hpp"
#include "core/break_window.hpp"

namespace vantry {

class ScheduleTemplate {
  public:
    // What the range means in the editor.
    enum class RangeRole {
        workHours,     // the hours worked: breaks fall inside, everything outside is free
        blockedHours,  // the hours blocked: everything outside is a break
        breakWindow,   // the one break of the day
        daysOnly,      // no range at all: only the days matter
    };

    struct RangeLabels {
        std::string title;
        std::string from;
        std::string to;
        bool operator==(const RangeLabels&) const = default;
    };

    using Generator = std::function<std::vector<BreakWindow>(const ScheduleTemplateOptions&)>;

    std::string id;
    std::string name;
    std::string tagline;
    std::string description;
    // The platform symbol shown with the template.
    std::string icon;
    RangeRole rangeRole = RangeRole::workHours;
    bool showsDays = true;
    bool showsFreeOutsideRange = true;
    std::optional<std::string> suggestedFocusName;
    ScheduleTemplateOptions defaults;
    Generator generate;

    // The editor's texts for the range.
    RangeLabels rangeLabels() const;
    // The editor's title for the day selection.
    std::string daysLabel() const;

    // The generated windows; none when the range is empty (only possible with
    // range values outside 0 to 1439), unless only the days matter.
    std::vector<BreakWindow> windows(const ScheduleTemplateOptions& options) const;

    // The nine templates, in catalogue order, built on first use.
    static const std::vector<ScheduleTemplate>& all();
    // The first template with that id.
    static std::optional<ScheduleTemplate> named(std::string_view id);

    // The range's length in minutes: across midnight when the end is not after
    // the start, so that equal ends give 1440.
    static int64_t rangeLength(const ScheduleTemplateOptions& options);
    // "hh:mm" of a minute count, taken within the day (1500 is "01:00").
    static std::string timeText(int64_t minute);
    // Days moved `by` weekdays later, wrapping within the week, sorted; absent
    // stays absent, and an empty list or a shift of 0 is left as it is.
    static std::optional<std::vector<int64_t>> shift(const std::optional<std::vector<int64_t>>& days,
                                                     int64_t by);

    // Templates are identified by their id.
    bool operator==(const ScheduleTemplate& other) const { return id == other.id; }
};

}  // namespace vantry
