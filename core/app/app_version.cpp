/*
 * Reads version texts into lists of numbers and orders them. parse() trims the text, cuts out the
 * core, drops one leading "v" and hands each piece between dots to component(); one bad piece
 * refuses the whole text. Comparison works on the numbers, so 1.10 is greater than 1.9.
 */
#include "core/app/app_version.hpp"

#include <algorithm>
#include <limits>

namespace vantry {

namespace {

constexpr std::string_view whiteSpace = " \t\n\r\v\f";

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(whiteSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(whiteSpace) - first + 1);
}

// A non-empty run of ASCII digits that fits the component type.
std::optional<int64_t> component(std::string_view piece) {
    // This is what refuses "1..2", a dot at the end and a text with no core.
    if (piece.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        // Checked before multiplying, since signed overflow is undefined. At 922337203685477580 a
        // further 7 still fits, while an 8 is refused.
        if (value > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::optional<AppVersion> AppVersion::parse(std::string_view text) {
    // Only the outer white space goes: "1.5 -beta" leaves the core "1.5 " with its space and is
    // refused.
    text = trimmed(text);
    // The first non-empty piece between "-" and "+" separators; a pre-release or
    // build suffix is ignored.
    std::string_view core;
    while (!text.empty()) {
        const size_t cut = text.find_first_of("-+");
        const std::string_view piece = text.substr(0, cut);
        if (!piece.empty()) {
            core = piece;
            break;
        }
        if (cut == std::string_view::npos) break;
        // Reached only when a separator comes first: "-1.5" gives an empty piece, then "1.5" as
        // the core.
        text.remove_prefix(cut + 1);
    }
    if (!core.empty() && (core.front() == 'v' || core.front() == 'V')) core.remove_prefix(1);

    AppVersion version;
    while (true) {
        const size_t dot = core.find('.');
        const auto value = component(core.substr(0, dot));
        if (!value) return std::nullopt;
        version.components.push_back(*value);
        // Tested after adding, so a fifth number refuses the text.
        if (version.components.size() > 4) return std::nullopt;
        if (dot == std::string_view::npos) break;
        core.remove_prefix(dot + 1);
    }
    return version;
}

std::string AppVersion::description() const {
    std::string text;
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) text += '.';
        text += std::to_string(components[i]);
    }
    return text;
}

bool AppVersion::isNewer(std::string_view candidate, std::string_view current) {
    const auto newer = parse(candidate);
    const auto older = parse(current);
    // An unreadable text on either side gives false, never a newer version.
    return newer && older && *newer > *older;
}

std::strong_ordering AppVersion::operator<=>(const AppVersion& other) const {
    const size_t length = std::max(components.size(), other.components.size());
    for (size_t i = 0; i < length; ++i) {
        // Against 1.5.1, 1.5 supplies 0 in third place and is the lesser.
        const int64_t mine = i < components.size() ? components[i] : 0;
        const int64_t theirs = i < other.components.size() ? other.components[i] : 0;
        if (mine != theirs) return mine <=> theirs;
    }
    return std::strong_ordering::equal;
}

}  // namespace vantry
