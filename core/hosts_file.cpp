#include "core/hosts_file.hpp"

#include <algorithm>

#include "core/unicode_text.hpp"

namespace vantry::HostsFile {

namespace {

bool isDomainCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool endsWithLineSpace(std::string_view text) {
    if (text.empty()) return false;
    const char last = text.back();
    return last == '\n' || last == '\r' || last == ' ' || last == '\t';
}

}  // namespace

std::optional<std::string> normalizeDomain(std::string_view text) {
    const std::string lower = lowercased(trimmingWhitespaceAndNewlines(text));
    std::string_view name = lower;
    if (const size_t scheme = name.find("://"); scheme != std::string_view::npos)
        name.remove_prefix(scheme + 3);
    if (const size_t cut = name.find_first_of("/?#"); cut != std::string_view::npos)
        name = name.substr(0, cut);
    if (const size_t at = name.rfind('@'); at != std::string_view::npos) name.remove_prefix(at + 1);
    if (const size_t colon = name.find(':'); colon != std::string_view::npos) name = name.substr(0, colon);
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);
    while (!name.empty() && name.back() == '.') name.remove_suffix(1);

    if (name.empty() || name.find('.') == std::string_view::npos ||
        name.find("..") != std::string_view::npos) {
        return std::nullopt;
    }
    if (!std::all_of(name.begin(), name.end(), isDomainCharacter)) return std::nullopt;
    return std::string(name);
}

std::vector<std::string> expanded(const std::vector<std::string>& texts, bool autoWWW) {
    std::vector<std::string> names;
    names.reserve(autoWWW ? texts.size() * 2 : texts.size());
    for (const std::string& text : texts) {
        std::optional<std::string> domain = normalizeDomain(text);
        if (!domain) continue;
        if (autoWWW) {
            // The twin is derived as is, not normalised again.
            if (domain->starts_with("www.")) {
                names.push_back(domain->substr(4));
            } else {
                names.push_back("www." + *domain);
            }
        }
        names.push_back(std::move(*domain));
    }
    // Byte order, as std::string compares; every name once.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::string section(const std::vector<std::string>& names) {
    std::string block(beginMarker);
    for (const std::string& name : names) {
        block += "\n0.0.0.0 ";
        block += name;
        block += "\n:: ";
        block += name;
    }
    block += '\n';
    block += endMarker;
    return block;
}

std::string updating(std::string_view current, std::optional<std::string_view> section) {
    std::string text(current);
    size_t searchFrom = 0;
    while (true) {
        const size_t firstBegin = text.find(beginMarker, searchFrom);
        if (firstBegin == std::string::npos) break;
        const size_t end = text.find(endMarker, firstBegin + beginMarker.size());
        if (end == std::string::npos) break;  // an unmatched begin marker stays, with all that follows it
        // The block is the one closest to its end marker. A stray begin marker
        // above it (one that never had an end) is the user's text, and so is
        // everything between the two: taking it with the block would delete the
        // user's lines on the update after the one that appended the block.
        const size_t begin = text.rfind(beginMarker, end - beginMarker.size());

        size_t cutStart = begin;
        if (cutStart > 0 && text[cutStart - 1] == '\n') --cutStart;
        size_t cutEnd = end + endMarker.size();
        if (cutEnd < text.size() && text[cutEnd] == '\n') ++cutEnd;

        // A block moved between two lines of text, without the empty line that
        // normally precedes it, would join those lines once both of its line
        // feeds went: keep the one before it.
        const bool lineBeforeHasText = cutStart < begin && cutStart > 0 && text[cutStart - 1] != '\n';
        const bool lineFollows = cutEnd < text.size() && text[cutEnd] != '\n';
        if (lineBeforeHasText && lineFollows) cutStart = begin;

        text.erase(cutStart, cutEnd - cutStart);
        // Joining the two sides may have formed a new begin marker across the
        // seam; nothing earlier can hold one.
        searchFrom = cutStart > beginMarker.size() ? cutStart - beginMarker.size() : 0;
    }

    while (endsWithLineSpace(text)) text.pop_back();
    text += '\n';
    if (section && !section->empty()) {
        text += '\n';
        text += *section;
        text += '\n';
    }
    return text;
}

}  // namespace vantry::HostsFile
