#include "ctl/event_log.hpp"

#include <unistd.h>

#include <charconv>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/json_coding.hpp"
#include "ctl/arguments.hpp"

namespace vantry::ctl::EventLog {

std::optional<Moment> since(std::string_view text, Moment now, const Calendar& calendar) {
    if (text == "today") return calendar.startOfDay(now);
    if (const std::optional<Moment> moment = parseISO8601(text)) return moment;
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        const char* start = text.data();
        if (std::from_chars(start, start + 4, year).ptr == start + 4 &&
            std::from_chars(start + 5, start + 7, month).ptr == start + 7 &&
            std::from_chars(start + 8, start + 10, day).ptr == start + 10 && month >= 1 && month <= 12 &&
            day >= 1 && day <= 31) {
            return calendar.moment(year, month, day, 0, 0);
        }
        return std::nullopt;
    }
    if (text.size() < 2) return std::nullopt;
    int64_t count = 0;
    const std::string_view number = text.substr(0, text.size() - 1);
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), count);
    if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size() || count < 0 ||
        count > 100 * 366) {
        return std::nullopt;
    }
    switch (text.back()) {
        case 'm':
            return Calendar::addingMinutes(now, -count);
        case 'h':
            return Calendar::addingMinutes(now, -count * 60);
        case 'd':
            return Calendar::addingMinutes(now, -count * 24 * 60);
        default:
            return std::nullopt;
    }
}

std::vector<std::string> lines(const std::vector<std::string>& texts, std::optional<Moment> since) {
    std::vector<std::string> chosen;
    for (const std::string& text : texts) {
        size_t start = 0;
        for (size_t end = text.find('\n'); end != std::string::npos;
             start = end + 1, end = text.find('\n', start)) {
            const std::string_view line(text.data() + start, end - start);
            const size_t close = line.find("] ");
            if (!line.starts_with('[') || close == std::string_view::npos) continue;
            const std::optional<Moment> stamp = parseISO8601(line.substr(1, close - 1));
            if (!stamp || (since && *stamp < *since)) continue;
            chosen.emplace_back(line);
        }
    }
    return chosen;
}

}  // namespace vantry::ctl::EventLog

namespace vantry::ctl::subcommand {

int eventLog(Session& session) {
    Context& context = session.context;
    std::optional<Moment> from;
    if (const std::optional<std::string> text = session.arguments.value("since")) {
        from = EventLog::since(*text, context.now(), context.calendar);
        if (!from)
            throw UsageError("--since takes 30m, 2h, 7d, today, a day (2025-03-04) or a moment, not \"" +
                             *text + "\"");
    }
    const uid_t user = ::getuid();
    std::vector<std::string> texts;
    for (const auto& file : {context.paths.previousUserLogFile(user), context.paths.userLogFile(user)}) {
        try {
            texts.push_back(readFile(file));
        } catch (const std::exception&) {
            // Not there yet (nothing happened to this user), or replaced while it was read.
        }
    }
    const std::vector<std::string> chosen = EventLog::lines(texts, from);
    if (session.json()) {
        context.out << json::encode(json::Json{{"lines", chosen}}) << '\n';
    } else {
        for (const std::string& line : chosen) context.out << line << '\n';
    }
    return exitSuccess;
}

}  // namespace vantry::ctl::subcommand
