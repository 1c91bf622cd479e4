#include "ctl/text_format.hpp"

#include <algorithm>
#include <cstdio>

#include "core/unicode_text.hpp"

namespace vantry::ctl {

std::string secondsText(std::chrono::milliseconds duration) {
    return std::to_string((duration.count() + 999) / 1000) + " s";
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
        // Without a further space find returns npos, which min turns into the end of the text, so
        // the last word is taken whole and the loop then ends.
        const size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, end - start);
        start = end + 1;
        // Leading, trailing and repeated spaces produce empty words; skipping them leaves single
        // spaces in the result.
        if (word.empty()) continue;
        const size_t wordWidth = characterCount(word);
        // The 1 is the joining space: at width 10, a line of 6 and a word of 4 make 11 and break.
        // An empty line is never pushed, so an overlong word simply starts its own.
        if (!line.empty() && lineWidth + 1 + wordWidth > width) {
            lines.push_back(std::move(line));
            // A moved-from string has an unspecified value, so it is emptied explicitly before
            // reuse.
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
