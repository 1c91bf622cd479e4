/*
 * Resolves the weekday choice into selected and free days and writes the options as JSON.
 * daysOff() is the complement of selectedDays(), so the two together cover the week.
 */
#include "core/app/schedule_template_options.hpp"

#include <algorithm>

namespace vantry {

std::vector<int64_t> ScheduleTemplateOptions::selectedDays() const {
    if (!days || days->empty()) return {1, 2, 3, 4, 5, 6, 7};
    std::vector<int64_t> selected;
    for (int64_t day : *days) {
        // A list holding only values outside 1 to 7 selects nothing, unlike an empty list, and
        // daysOff() then returns all seven days.
        if (day >= 1 && day <= 7) selected.push_back(day);
    }
    std::sort(selected.begin(), selected.end());
    return selected;
}

std::vector<int64_t> ScheduleTemplateOptions::daysOff() const {
    const std::vector<int64_t> selected = selectedDays();
    std::vector<int64_t> off;
    for (int64_t day = 1; day <= 7; ++day) {
        if (std::find(selected.begin(), selected.end(), day) == selected.end()) off.push_back(day);
    }
    return off;
}

json::Json ScheduleTemplateOptions::encode() const {
    json::Json object = json::Json::object();
    object["rangeStart"] = rangeStart;
    object["rangeEnd"] = rangeEnd;
    if (days) object["days"] = *days;
    object["freeOutsideRange"] = freeOutsideRange;
    return object;
}

}  // namespace vantry
