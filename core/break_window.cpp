/*
 * Reads the start and end texts of a break, works out its length and weekdays, and carries it to
 * and from JSON. The times stay text in the struct and are parsed by minutes() each time they are
 * asked for, so a window with an unreadable time can be decoded and kept; isValid and
 * durationMinutes then report it.
 */
#include "core/break_window.hpp"

#include <algorithm>
#include <charconv>

#include "core/display_text.hpp"

namespace vantry {

namespace {

// A whole decimal integer: an optional sign, one or more ASCII digits, nothing else,
// within the signed 64-bit range.
std::optional<int64_t> wholeNumber(std::string_view piece) {
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty()) return std::nullopt;
    if (!std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Parse the magnitude as unsigned so that -9223372036854775808 fits.
    uint64_t magnitude = 0;
    const auto [rest, error] = std::from_chars(piece.data(), piece.data() + piece.size(), magnitude);
    if (error != std::errc() || rest != piece.data() + piece.size()) return std::nullopt;
    constexpr uint64_t maxPositive = uint64_t(INT64_MAX);
    if (negative) {
        if (magnitude > maxPositive + 1) return std::nullopt;
        // The magnitude 9223372036854775808 has no positive int64_t counterpart to negate, so it
        // is mapped to INT64_MIN directly.
        return magnitude == maxPositive + 1 ? INT64_MIN : -int64_t(magnitude);
    }
    if (magnitude > maxPositive) return std::nullopt;
    return int64_t(magnitude);
}

}  // namespace

// "09:30" gives 9 * 60 + 30 = 570. The hour and minute are whole numbers of any width, so "9:5" is
// 545, while a space or a third number gives nothing.
std::optional<int> BreakWindow::minutes(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t colon = text.find(':', from);
        const size_t until = colon == std::string_view::npos ? text.size() : colon;
        // Empty pieces are dropped before the count is checked, so "9::30" and ":9:30" read the
        // same as "9:30".
        if (until > from) pieces.push_back(text.substr(from, until - from));
        if (colon == std::string_view::npos) break;
        from = colon + 1;
    }
    if (pieces.size() != 2) return std::nullopt;
    const auto hour = wholeNumber(pieces[0]);
    const auto minute = wholeNumber(pieces[1]);
    if (!hour || !minute) return std::nullopt;
    if (*hour < 0 || *hour > 23 || *minute < 0 || *minute > 59) return std::nullopt;
    return int(*hour * 60 + *minute);
}

std::optional<int> BreakWindow::durationMinutes() const {
    const auto from = startMinutes();
    const auto to = endMinutes();
    if (!from || !to) return std::nullopt;
    // From 23:30 (1410) to 00:15 (15) the length is 15 + 1440 - 1410 = 45 minutes. The strict
    // comparison sends equal times down the midnight branch.
    return *from < *to ? *to - *from : *to + 1440 - *from;
}

std::string BreakWindow::displayName() const { return displayText(name, "Break"); }

bool BreakWindow::applies(int64_t onWeekday) const {
    if (!days || days->empty()) return true;
    // A number outside 1 to 7 is refused even if `days` happens to list it; with no days chosen,
    // the line above has already accepted it.
    if (onWeekday < 1 || onWeekday > 7) return false;
    return std::find(days->begin(), days->end(), onWeekday) != days->end();
}

BreakWindow BreakWindow::decode(const json::Json& value) {
    json::requireObject(value);
    BreakWindow window;
    if (auto id = json::optional<Uuid>(value, "id")) window.id = *id;
    window.name = json::optional<std::string>(value, "name");
    window.start = json::required<std::string>(value, "start");
    window.end = json::required<std::string>(value, "end");
    if (const json::Json* days = json::field(value, "days")) window.days = json::asList<int64_t>(*days);
    return window;
}

json::Json BreakWindow::encode() const {
    json::Json object = json::Json::object();
    object["id"] = json::fromUuid(id);
    if (name) object["name"] = *name;
    object["start"] = start;
    object["end"] = end;
    // An empty list is written as an empty list and an absent one is left out, which keeps the two
    // apart although applies() treats them alike.
    if (days) object["days"] = *days;
    return object;
}

}  // namespace vantry
