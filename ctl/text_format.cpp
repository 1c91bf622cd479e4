#include "ctl/text_format.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/unicode_text.hpp"

namespace vantry::ctl {

std::string durationText(int64_t seconds) {
    // The magnitude in unsigned arithmetic, so that the most negative value has one.
    const uint64_t magnitude = seconds < 0 ? 0 - uint64_t(seconds) : uint64_t(seconds);
    const uint64_t minutes = magnitude / 60;
    char text[48];
    if (minutes < 60) {
        std::snprintf(text, sizeof text, "%llum", static_cast<unsigned long long>(minutes));
    } else {
        std::snprintf(text, sizeof text, "%lluh %02llum", static_cast<unsigned long long>(minutes / 60),
                      static_cast<unsigned long long>(minutes % 60));
    }
    return (seconds < 0 && minutes > 0 ? "-" : "") + std::string(text);
}

std::string secondsText(std::chrono::milliseconds duration) {
    return std::to_string((duration.count() + 999) / 1000) + " s";
}

std::string_view weekdayShortName(int64_t weekday) {
    static constexpr std::array<std::string_view, 7> names{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    if (weekday < 1 || weekday > 7) return "?";
    return names[size_t(weekday - 1)];
}

std::string paddedRight(std::string_view text, size_t width) {
    const size_t count = characterCount(text);
    std::string result(text);
    if (count < width) result.append(width - count, ' ');
    return result;
}

std::string paddedLeft(std::string_view text, size_t width) {
    const size_t count = characterCount(text);
    std::string result = count < width ? std::string(width - count, ' ') : std::string();
    result.append(text);
    return result;
}

std::vector<std::string> wrappedLines(std::string_view text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t lineWidth = 0;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        const size_t wordWidth = characterCount(word);
        if (!line.empty() && lineWidth + 1 + wordWidth > width) {
            lines.push_back(std::move(line));
            line.clear();
            lineWidth = 0;
        }
        if (!line.empty()) {
            line += ' ';
            ++lineWidth;
        }
        line += word;
        lineWidth += wordWidth;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace vantry::ctl
