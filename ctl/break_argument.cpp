#include "ctl/break_argument.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/unicode_text.hpp"
#include "ctl/arguments.hpp"

namespace vantry::ctl {

namespace {

// The order carries the numbering: the index plus one is the weekday number, so "sun" at 0 gives 1
// and "sat" at 6 gives 7.
constexpr std::array<std::string_view, 7> weekdayNames{"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

int weekdayNumber(std::string_view name) {
    const std::string lower = lowercased(name);
    for (size_t index = 0; index < weekdayNames.size(); ++index) {
        // "mon", "monday", "Mon" all name Monday.
        if (lower.size() >= 3 && lower.compare(0, 3, weekdayNames[index]) == 0) return int(index) + 1;
    }
    throw std::invalid_argument("unknown day \"" + std::string(name) +
                                "\" (use mon, tue, wed, thu, fri, sat, sun)");
}

// "HH:MM" with an hour of 0 to 23 and minutes 00 to 59, as the configuration stores it.
std::string timeOfDay(std::string_view text, std::string_view whole) {
    if (!BreakWindow::minutes(text)) {
        throw std::invalid_argument("\"" + std::string(whole) + "\": \"" + std::string(text) +
                                    "\" is not a time of day (HH:MM)");
    }
    return std::string(text);
}

}  // namespace

std::vector<int64_t> parseDays(std::string_view text) {
    std::vector<int64_t> days;
    size_t from = 0;
    // The "<=" lets an empty text, or the nothing after a trailing comma as in "mon,", come round
    // once more as an empty part and be refused. After a last name "mon" is 4, past the size of 3,
    // and the loop ends.
    while (from <= text.size()) {
        const size_t comma = std::min(text.find(',', from), text.size());
        const std::string_view part = text.substr(from, comma - from);
        if (part.empty()) throw std::invalid_argument("empty day in \"" + std::string(text) + "\"");
        const size_t dash = part.find('-');
        if (dash == std::string_view::npos) {
            days.push_back(weekdayNumber(part));
        } else {
            const int first = weekdayNumber(part.substr(0, dash));
            const int last = weekdayNumber(part.substr(dash + 1));
            // Stepping by day % 7 + 1 takes 7 on to 1, so fri-mon gives 6, 7, 1, 2. The end is
            // tested after the push, so mon-mon still yields its one day.
            for (int day = first;; day = day % 7 + 1) {
                days.push_back(day);
                if (day == last) break;
            }
        }
        from = comma + 1;
    }
    // std::unique drops only equal neighbours, so the sort has to come first: "mon,sun-tue" gives
    // 2, 1, 2, 3 and ends as 1, 2, 3.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

BreakWindow parseBreakArgument(std::string_view text) {
    BreakWindow window;
    std::string_view rest = text;
    // Cut before '@' and '-' are looked for, so that a name may hold either of them, or a further
    // '='.
    if (const size_t equals = rest.find('='); equals != std::string_view::npos) {
        window.name = std::string(rest.substr(equals + 1));
        rest = rest.substr(0, equals);
    }
    if (const size_t at = rest.find('@'); at != std::string_view::npos) {
        window.days = parseDays(rest.substr(at + 1));
        rest = rest.substr(0, at);
    }
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos) {
        throw std::invalid_argument("\"" + std::string(text) +
                                    "\" is not a break (HH:MM-HH:MM[@DAYS][=NAME])");
    }
    window.start = timeOfDay(rest.substr(0, dash), text);
    window.end = timeOfDay(rest.substr(dash + 1), text);
    return window;
}

std::vector<BreakWindow> breakArguments(const std::vector<std::string>& texts) {
    std::vector<BreakWindow> windows;
    for (const std::string& text : texts) {
        try {
            windows.push_back(parseBreakArgument(text));
        } catch (const std::invalid_argument& error) {
            throw UsageError(error.what());
        }
    }
    return windows;
}

}  // namespace vantry::ctl
