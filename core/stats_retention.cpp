/*
 * Compares day keys as text to find expired days, and scans file names for such a key. Text order
 * equals date order only because the keys have fixed width with the year first.
 */
#include "core/stats_retention.hpp"

#include "core/checked_calendar.hpp"

namespace vantry::StatsRetention {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Needs ten characters from `at` on, which dayKey's loop ensures. Only the shape is checked, so
// month 99 passes.
bool isDayKeyAt(std::string_view text, size_t at) {
    static constexpr std::string_view pattern = "dddd-dd-dd";
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = text[at + i];
        if (pattern[i] == 'd' ? !isDigit(c) : c != '-') return false;
    }
    return true;
}

}  // namespace

bool isExpired(std::string_view day, Moment now, const Calendar& calendar, int64_t days) {
    std::optional<Moment> cutoff = checkedStartOfDay(calendar, now);
    if (cutoff) cutoff = checkedAddingDays(calendar, *cutoff, -days);
    // Without a computable cutoff the day counts as not expired, so nothing is deleted on a guess.
    if (!cutoff) return false;
    return day < calendar.dayKey(*cutoff);
}

std::optional<std::string> dayKey(std::string_view fileName) {
    constexpr size_t length = 10;
    // Written as a sum because size minus length would wrap around for names shorter than ten
    // characters.
    for (size_t at = 0; at + length <= fileName.size(); ++at) {
        if (isDayKeyAt(fileName, at)) return std::string(fileName.substr(at, length));
    }
    return std::nullopt;
}

}  // namespace vantry::StatsRetention
