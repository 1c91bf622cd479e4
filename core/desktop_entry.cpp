#include "core/desktop_entry.hpp"

#include <algorithm>
#include <array>

namespace vantry {

namespace {

constexpr std::string_view group = "[Desktop Entry]";

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A string value with its escapes (\s \n \t \r \\) resolved; other backslashes are kept, so that
// an Exec value's own quoting escapes ("\\\"" in the file) reach the Exec parser intact.
std::string unescaped(std::string_view value) {
    std::string result;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            result += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's':
                result += ' ';
                break;
            case 'n':
                result += '\n';
                break;
            case 't':
                result += '\t';
                break;
            case 'r':
                result += '\r';
                break;
            case '\\':
                result += '\\';
                break;
            default:
                result += '\\';
                result += value[i];
        }
    }
    return result;
}

bool isTrue(std::string_view value) { return value == "true"; }

// Whether a list value ("AudioVideo;Player;") holds `item`.
bool hasListItem(std::string_view list, std::string_view item) {
    while (!list.empty()) {
        const size_t end = std::min(list.find(';'), list.size());
        if (list.substr(0, end) == item) return true;
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return false;
}

bool isAssignment(std::string_view word) {
    const size_t equals = word.find('=');
    return equals != std::string_view::npos && equals > 0 &&
           std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(equals),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::string_view fileName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Programs that run another program or script named by their arguments.
bool isLauncher(std::string_view program) {
    static constexpr std::array<std::string_view, 21> launchers{
        "sh",   "bash", "dash", "zsh",  "fish", "ksh",  "flatpak", "snap", "python", "python2",    "python3",
        "perl", "ruby", "node", "java", "mono", "wine", "gjs",     "sudo", "pkexec", "gtk-launch",
    };
    const std::string_view name = fileName(program);
    if (name.starts_with("python3.") || name.starts_with("python2.")) return true;
    return std::find(launchers.begin(), launchers.end(), name) != launchers.end();
}

}  // namespace

std::optional<std::vector<std::string>> DesktopEntry::execWords(std::string_view value) {
    constexpr std::string_view quotedEscapes = "\"`$\\";
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;     // a word has begun, possibly one that ends up empty
    bool keepEmpty = false;  // it held quotes, so it is a word even when empty
    const auto endWord = [&] {
        if (inWord && (!word.empty() || keepEmpty)) words.push_back(word);
        word.clear();
        inWord = keepEmpty = false;
    };
    bool quoted = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < value.size() &&
                       quotedEscapes.find(value[i + 1]) != std::string_view::npos) {
                word += value[++i];
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            endWord();
        } else if (c == '"') {
            inWord = keepEmpty = quoted = true;
        } else if (c == '%' && i + 1 < value.size()) {
            // "%%" is a percent sign; any other field code stands for files or URLs given at
            // launch, or for the entry's icon, name or location, and is dropped with a word it
            // fills alone.
            inWord = true;
            if (value[++i] == '%') word += '%';
        } else {
            inWord = true;
            word += c;
        }
    }
    if (quoted) return std::nullopt;
    endWord();
    return words;
}

std::optional<std::string> DesktopEntry::program() const {
    size_t index = 0;
    if (index < exec.size() && fileName(exec[index]) == "env") {
        ++index;
        while (index < exec.size() && (isAssignment(exec[index]) || exec[index].starts_with('-'))) {
            // "-u NAME" and "-C DIR" take the next word as their value.
            if (exec[index] == "-u" || exec[index] == "-C") ++index;
            ++index;
        }
    } else {
        while (index < exec.size() && isAssignment(exec[index])) ++index;
    }
    if (index >= exec.size() || exec[index].empty()) return std::nullopt;
    if (index + 1 < exec.size() && isLauncher(exec[index])) return std::nullopt;
    return exec[index];
}

std::string DesktopEntry::fileIdOf(std::string_view relativePath) {
    std::string id(relativePath);
    constexpr std::string_view suffix = ".desktop";
    if (id.ends_with(suffix)) id.resize(id.size() - suffix.size());
    std::replace(id.begin(), id.end(), '/', '-');
    return id;
}

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view fileId, std::string_view text) {
    DesktopEntry entry;
    entry.fileId = std::string(fileId);
    bool inGroup = false;
    bool seenGroup = false;
    std::optional<std::string> type;
    std::optional<std::string> exec;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Only the first group of that name counts; actions and other groups follow it.
            inGroup = line == group && !seenGroup;
            seenGroup = seenGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // Localised keys ("Name[de]") are different keys and are not read.
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string value = unescaped(trimmed(line.substr(equals + 1)));
        if (key == "Type") {
            type = value;
        } else if (key == "Name") {
            entry.name = value;
        } else if (key == "Exec") {
            exec = value;
        } else if (key == "TryExec") {
            if (!value.empty()) entry.tryExec = value;
        } else if (key == "StartupWMClass") {
            if (!value.empty()) entry.startupWMClass = value;
        } else if (key == "Hidden") {
            entry.hidden = isTrue(value);
        } else if (key == "NoDisplay") {
            entry.noDisplay = isTrue(value);
        } else if (key == "Categories") {
            entry.terminalEmulator = hasListItem(value, "TerminalEmulator");
        }
    }
    if (!seenGroup || type != "Application" || entry.name.empty()) return std::nullopt;
    if (exec) {
        if (std::optional<std::vector<std::string>> words = execWords(*exec)) entry.exec = std::move(*words);
    }
    return entry;
}

}  // namespace vantry
