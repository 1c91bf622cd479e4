#include "core/passwd_file.hpp"

#include <array>
#include <charconv>

namespace vantry::PasswdFile {

namespace {

using Entry = std::array<std::string_view, 7>;

// The fields of the first well-formed line for `uid`.
std::optional<Entry> entryOf(std::string_view text, uid_t uid) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;

        Entry fields;
        size_t count = 0;
        size_t from = 0;
        while (count < fields.size()) {
            const size_t colon = line.find(':', from);
            fields[count++] =
                line.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from);
            if (colon == std::string_view::npos) break;
            from = colon + 1;
        }
        if (count != fields.size()) continue;
        uid_t id = 0;
        const std::string_view idText = fields[2];
        const auto [rest, error] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
        if (error != std::errc() || rest != idText.data() + idText.size() || id != uid) continue;
        return fields;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> homeOf(std::string_view text, uid_t uid) {
    const std::optional<Entry> entry = entryOf(text, uid);
    if (!entry || !(*entry)[5].starts_with('/')) return std::nullopt;
    return std::string((*entry)[5]);
}

std::optional<std::string> nameOf(std::string_view text, uid_t uid) {
    const std::optional<Entry> entry = entryOf(text, uid);
    if (!entry || (*entry)[0].empty()) return std::nullopt;
    return std::string((*entry)[0]);
}

std::vector<std::string> shells(std::string_view text) {
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        line = line.substr(0, line.find('#'));
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        if (line.starts_with('/')) paths.emplace_back(line);
    }
    return paths;
}

}  // namespace vantry::PasswdFile
