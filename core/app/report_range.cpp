/*
 * Names the report periods, gives their length in days and lists the calendar day keys they cover.
 * The keys are found by stepping back from the start of the last day.
 */
#include "core/app/report_range.hpp"

#include "core/checked_calendar.hpp"

namespace vantry {

std::string_view rawValue(ReportRange range) {
    switch (range) {
        case ReportRange::today:
            return "today";
        case ReportRange::week:
            return "week";
        case ReportRange::month:
            return "month";
    }
    return "today";
}

std::optional<ReportRange> reportRange(std::string_view text) {
    for (ReportRange range : allReportRanges) {
        if (rawValue(range) == text) return range;
    }
    return std::nullopt;
}

int64_t dayCount(ReportRange range) {
    switch (range) {
        case ReportRange::today:
            return 1;
        case ReportRange::week:
            return 7;
        case ReportRange::month:
            return 30;
    }
    return 1;
}

std::vector<std::string> dayKeys(ReportRange range, Moment ending, const Calendar& calendar) {
    std::vector<std::string> keys;
    const std::optional<Moment> start = checkedStartOfDay(calendar, ending);
    // Without a start of day there is nothing to count from, so the list is empty.
    if (!start) return keys;
    // Counts up to 0 so the oldest day comes first: a week runs from -6 to 0, seven keys, and
    // today is the single offset 0.
    for (int64_t offset = -(dayCount(range) - 1); offset <= 0; ++offset) {
        if (const auto day = checkedAddingDays(calendar, *start, offset))
            keys.push_back(calendar.dayKey(*day));
    }
    return keys;
}

}  // namespace vantry
