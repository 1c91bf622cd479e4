#include "core/app/blocklist_import.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "core/hosts_file.hpp"
#include "core/unicode_text.hpp"

namespace vantry {

namespace {

// A refused entry is quoted at most this long in the examples.
constexpr size_t longestExample = 60;

bool isLineSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// The names a hosts file carries for the machine itself, copied along with the
// blocked names by most downloadable hosts files.
bool isHostsHousekeeping(std::string_view name) {
    return name == "localhost" || name == "localhost.localdomain" || name == "local" ||
           name == "broadcasthost" || name == "0.0.0.0" || name.starts_with("ip6-");
}

// The line's words before its comment: "#" or "!" opens a comment at the start
// of the line, "#" also after white space ("0.0.0.0 name # why"); an adblock
// list's header ("[Adblock Plus 2.0]") is a comment too.
std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isLineSpace(line[at])) ++at;
        if (at == line.size() || line[at] == '#' || (words.empty() && (line[at] == '!' || line[at] == '[')))
            break;
        const size_t start = at;
        while (at < line.size() && !isLineSpace(line[at])) ++at;
        words.push_back(line.substr(start, at - start));
    }
    return words;
}

// The canonical host name an entry spells, or nothing: lower case, the trailing
// dot gone, an international name in its ASCII form; wildcards, addresses, paths,
// ports and anything else outside a host name's characters are refused.
std::optional<std::string> hostName(std::string_view entry) {
    std::string name;
    if (std::all_of(entry.begin(), entry.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        name.resize(entry.size());
        std::transform(entry.begin(), entry.end(), name.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    } else {
        std::optional<std::string> ascii = asciiDomainName(entry);
        if (!ascii) return std::nullopt;
        name = std::move(*ascii);
    }
    if (!std::all_of(name.begin(), name.end(), isNameCharacter)) return std::nullopt;
    // Names DNS cannot carry are refused by the normalising too.
    return HostsFile::normalizeDomain(name);
}

// The host of an adblock rule that blocks a whole site, "||name^", or nothing.
std::optional<std::string_view> adblockHost(std::string_view rule) {
    if (!rule.starts_with("||") || !rule.ends_with('^')) return std::nullopt;
    return rule.substr(2, rule.size() - 3);
}

class Reader {
  public:
    void entry(std::string_view written, std::optional<std::string> name, size_t line) {
        if (!name) {
            refuse(written, line);
            return;
        }
        if (_seen.insert(*name).second) {
            _result.names.push_back(std::move(*name));
        } else {
            ++_result.duplicates;
        }
    }

    void refuse(std::string_view written, size_t line) {
        ++_result.refused;
        if (_result.refusedExamples.size() == BlocklistImport::exampleCount) return;
        std::string example = "line " + std::to_string(line) + ": ";
        if (written.size() > longestExample) {
            example.append(prefixCharacters(written, longestExample)).append("\u2026");
        } else {
            example.append(written);
        }
        _result.refusedExamples.push_back(std::move(example));
    }

    void line(std::string_view text, size_t number) {
        const std::vector<std::string_view> words = wordsOf(text);
        if (words.empty()) return;
        // A hosts-file line: an address, then the names it maps.
        if (HostsFile::isAddressLiteral(words.front())) {
            if (words.size() == 1) refuse(words.front(), number);
            for (size_t index = 1; index < words.size(); ++index) {
                if (isHostsHousekeeping(words[index])) continue;
                entry(words[index], hostName(words[index]), number);
            }
            return;
        }
        for (const std::string_view word : words) {
            if (word.starts_with('|')) {
                const std::optional<std::string_view> host = adblockHost(word);
                entry(word, host ? hostName(*host) : std::nullopt, number);
            } else {
                entry(word, hostName(word), number);
            }
        }
    }

    BlocklistImport take() { return std::move(_result); }

  private:
    BlocklistImport _result;
    std::unordered_set<std::string> _seen;
};

}  // namespace

BlocklistImport BlocklistImport::parse(std::string_view text) {
    Reader reader;
    size_t number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        reader.line(text.substr(start, end - start), ++number);
        start = end + 1;
    }
    return reader.take();
}

std::vector<std::vector<std::string>> blocklistChunks(const std::vector<std::string>& names,
                                                      const CommandEnvelope& shape, size_t limit) {
    // The encoded size grows by a fixed amount plus the name's length for every
    // name (one per line, indented, quoted, a comma): measured from the encoder
    // itself with one and two names of one character.
    const auto encodedSize = [&](std::vector<std::string> list) {
        CommandEnvelope envelope = shape;
        envelope.blocklist = std::move(list);
        return json::encode(envelope.encode()).size();
    };
    const size_t one = encodedSize({"a"});
    const size_t perName = encodedSize({"a", "a"}) - one - 1;
    const size_t base = one - 1 - perName;

    std::vector<std::vector<std::string>> chunks;
    size_t size = base;
    for (const std::string& name : names) {
        const size_t cost = name.size() + perName;
        if (base + cost > limit)
            throw std::invalid_argument("the name " + name + " alone makes too large a command");
        if (chunks.empty() || size + cost > limit) {
            chunks.emplace_back();
            size = base;
        }
        chunks.back().push_back(name);
        size += cost;
    }
    return chunks;
}

}  // namespace vantry
