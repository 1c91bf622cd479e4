#include "ctl/lock_argument.hpp"

#include <charconv>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/break_window.hpp"

namespace vantry::ctl {

int64_t parseLockLength(std::string_view text) {
    const std::string shown(text);
    const auto invalid = [&] {
        return std::invalid_argument("a lock's length is like 3h, 90m, 1h30m or 2d, not \"" + shown + "\"");
    };
    int64_t total = 0;
    bool unitless = false;
    while (!text.empty()) {
        if (unitless || text.front() < '0' || text.front() > '9') throw invalid();
        int64_t count = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        if (error != std::errc() || end == text.data()) throw invalid();
        text.remove_prefix(static_cast<size_t>(end - text.data()));
        int64_t unit = 1;
        if (text.empty()) {
            unitless = true;
        } else if (text.front() == 'd' || text.front() == 'h' || text.front() == 'm') {
            unit = text.front() == 'd' ? 24 * 60 : text.front() == 'h' ? 60 : 1;
            text.remove_prefix(1);
        } else {
            throw invalid();
        }
        // Far past any lock the daemon takes, and never an overflow.
        if (count > std::numeric_limits<int32_t>::max() / unit) throw invalid();
        total += count * unit;
        if (total > std::numeric_limits<int32_t>::max()) throw invalid();
    }
    if (total <= 0) throw invalid();
    return total;
}

Moment nextTimeOfDay(std::string_view text, Moment now, const Calendar& calendar) {
    const std::optional<int> minute = BreakWindow::minutes(text);
    if (!minute || text.find(':') == std::string_view::npos)
        throw std::invalid_argument("--until takes a time of day (HH:MM), not \"" + std::string(text) + "\"");
    const Calendar::Components today = calendar.components(now);
    Moment at = calendar.moment(today.year, today.month, today.day, *minute / 60, *minute % 60);
    if (at <= now) at = calendar.moment(today.year, today.month, today.day + 1, *minute / 60, *minute % 60);
    return at;
}

}  // namespace vantry::ctl
