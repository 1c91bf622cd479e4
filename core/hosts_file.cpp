#include "core/hosts_file.hpp"

#include <algorithm>

#include "core/unicode_text.hpp"

namespace vantry::HostsFile {

namespace {

bool isDomainCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }

bool endsWithLineSpace(std::string_view text) {
    if (text.empty()) return false;
    const char last = text.back();
    return last == '\n' || last == '\r' || last == ' ' || last == '\t';
}

// The host of a typed text with its port still on: trimmed, lower-cased, without
// the scheme, the path, query or fragment and the user information.
std::string hostAndPort(std::string_view text) {
    const std::string lower = lowercased(trimmingWhitespaceAndNewlines(text));
    std::string_view name = lower;
    if (const size_t scheme = name.find("://"); scheme != std::string_view::npos)
        name.remove_prefix(scheme + 3);
    if (const size_t cut = name.find_first_of("/?#"); cut != std::string_view::npos)
        name = name.substr(0, cut);
    if (const size_t at = name.rfind('@'); at != std::string_view::npos) name.remove_prefix(at + 1);
    return std::string(name);
}

// The host without its port and the dots at either end.
std::string_view bareHost(std::string_view hostAndPort) {
    std::string_view name = hostAndPort;
    if (const size_t colon = name.find(':'); colon != std::string_view::npos) name = name.substr(0, colon);
    while (!name.empty() && name.front() == '.') name.remove_prefix(1);
    while (!name.empty() && name.back() == '.') name.remove_suffix(1);
    return name;
}

// Whether a URL parser reads the name as an IPv4 address: its last label is a
// decimal number or "0x" with hexadecimal digits. No top-level domain is numeric.
bool endsInNumber(std::string_view name) {
    const size_t dot = name.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? name : name.substr(dot + 1);
    if (last.empty()) return false;
    if (std::all_of(last.begin(), last.end(), isDigit)) return true;
    return last.starts_with("0x") && std::all_of(last.begin() + 2, last.end(), isHexDigit);
}

// An IPv6 address, bracketed as in a URL or bare, with an optional zone.
bool isIPv6(std::string_view hostAndPort) {
    std::string_view address = hostAndPort;
    if (address.starts_with('[')) {
        address.remove_prefix(1);
        address = address.substr(0, address.find(']'));
    }
    address = address.substr(0, address.find('%'));
    return std::count(address.begin(), address.end(), ':') >= 2 &&
           std::all_of(address.begin(), address.end(),
                       [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
}

struct Cut {
    size_t from;
    size_t to;
};

// A whole block from its begin marker at `begin` to the end of its end marker,
// with the line feeds around it.
Cut blockCut(std::string_view text, size_t begin, size_t afterEnd) {
    size_t from = begin;
    if (from > 0 && text[from - 1] == '\n') --from;
    size_t to = afterEnd;
    if (to < text.size() && text[to] == '\n') ++to;
    // A block moved between two lines of text, without the empty line that
    // normally precedes it, would join those lines once both of its line feeds
    // went: keep the one before it.
    const bool lineBeforeHasText = from < begin && from > 0 && text[from - 1] != '\n';
    const bool lineFollows = to < text.size() && text[to] != '\n';
    if (lineBeforeHasText && lineFollows) from = begin;
    return {from, to};
}

// A stray marker alone: with its line feed when it fills its line, so the lines
// around it stay apart and no empty line is left in its place.
Cut markerCut(std::string_view text, size_t at, size_t length) {
    const bool startsLine = at == 0 || text[at - 1] == '\n';
    const bool endsLine = at + length < text.size() && text[at + length] == '\n';
    return {at, at + length + (startsLine && endsLine ? 1 : 0)};
}

// One pass over the markers, pairing them like brackets (see `updating`), and
// every cut made. False when there was nothing to cut.
bool removingPairedMarkers(std::string& text) {
    struct Open {
        size_t at;
        bool holdsPair;
    };
    std::vector<Open> open;
    std::vector<Cut> cuts;
    // The two markers cannot overlap, so each kind is searched for on its own.
    size_t begin = text.find(beginMarker);
    size_t end = text.find(endMarker);
    while (begin != std::string::npos || end != std::string::npos) {
        if (begin < end) {
            open.push_back({begin, false});
            begin = text.find(beginMarker, begin + beginMarker.size());
            continue;
        }
        const size_t endAt = end;
        end = text.find(endMarker, end + endMarker.size());
        if (open.empty()) continue;  // an end marker with no begin before it stays
        const Open pair = open.back();
        open.pop_back();
        if (pair.holdsPair) {
            cuts.push_back(markerCut(text, pair.at, beginMarker.size()));
            cuts.push_back(markerCut(text, endAt, endMarker.size()));
        } else {
            cuts.push_back(blockCut(text, pair.at, endAt + endMarker.size()));
        }
        if (!open.empty()) open.back().holdsPair = true;
    }
    if (cuts.empty()) return false;

    // The line feeds taken with neighbouring cuts may overlap: join them, then cut
    // from the back so the earlier offsets stay valid.
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.from < b.from; });
    std::vector<Cut> joined;
    for (const Cut& cut : cuts) {
        if (!joined.empty() && cut.from <= joined.back().to) {
            joined.back().to = std::max(joined.back().to, cut.to);
        } else {
            joined.push_back(cut);
        }
    }
    for (auto cut = joined.rbegin(); cut != joined.rend(); ++cut) text.erase(cut->from, cut->to - cut->from);
    return true;
}

}  // namespace

std::optional<std::string> normalizeDomain(std::string_view text) {
    const std::string host = hostAndPort(text);
    if (isIPv6(host)) return std::nullopt;
    const std::string_view name = bareHost(host);
    if (name.empty() || name.find('.') == std::string_view::npos ||
        name.find("..") != std::string_view::npos) {
        return std::nullopt;
    }
    if (!std::all_of(name.begin(), name.end(), isDomainCharacter)) return std::nullopt;
    if (endsInNumber(name) || !fitsDNS(name)) return std::nullopt;
    return std::string(name);
}

std::string typedHost(std::string_view text) { return std::string(bareHost(hostAndPort(text))); }

bool fitsDNS(std::string_view name) {
    constexpr size_t longestName = 253;
    constexpr size_t longestLabel = 63;
    if (name.size() > longestName) return false;
    for (size_t start = 0;;) {
        const size_t dot = name.find('.', start);
        if ((dot == std::string_view::npos ? name.size() : dot) - start > longestLabel) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

bool isAddressLiteral(std::string_view text) {
    const std::string host = hostAndPort(text);
    if (isIPv6(host)) return true;
    const std::string_view name = bareHost(host);
    return std::all_of(name.begin(), name.end(), isDomainCharacter) && endsInNumber(name);
}

void expand(NameList::Builder& names, const std::vector<std::string>& texts, bool autoWWW) {
    for (const std::string& text : texts) {
        const std::optional<std::string> domain = normalizeDomain(text);
        if (!domain) continue;
        names.push_back(*domain);
        if (!autoWWW) continue;
        // The twin is derived as is, not normalised again.
        if (domain->starts_with("www.")) {
            names.push_back(std::string_view(*domain).substr(4));
        } else {
            names.push_back("www." + *domain);
        }
    }
}

NameList expanded(const std::vector<std::string>& texts, bool autoWWW) {
    NameList::Builder names;
    expand(names, texts, autoWWW);
    return std::move(names).sortedDistinct();
}

std::string section(const NameList& names) {
    // Sized once: a block of many thousand names is megabytes long.
    size_t size = beginMarker.size() + 1 + endMarker.size();
    for (const std::string_view name : names) size += 2 * name.size() + 13;
    std::string block;
    block.reserve(size);
    block += beginMarker;
    for (const std::string_view name : names) {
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
    std::string text;
    text.reserve(current.size() + 3 + (section ? section->size() : 0));
    text = current;
    // Cutting joins the text on both sides of a cut, which may form a marker
    // across the seam: pass again until a pass finds no pair.
    while (removingPairedMarkers(text)) {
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
