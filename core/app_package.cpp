/*
 * Recognises applications packaged as Flatpak, Snap or AppImage from text the caller supplies: a
 * Flatpak info file, a cgroup listing, an executable path or a process environment. The functions
 * read no files themselves and report input that does not match as an empty result or false. The
 * cgroup readers share firstUnit(), which splits the text into lines and unit names through
 * anyLine() and stops at the first unit its callback accepts.
 */
#include "core/app_package.hpp"

#include <algorithm>
#include <cctype>

namespace vantry::AppPackage {

namespace {

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Calls `visit` with each line of `text` (without its line feed) until it returns true.
template <typename Visit>
bool anyLine(std::string_view text, char separator, Visit visit) {
    // Empty pieces between separators are visited, but not one after a final separator: "a\n\nb\n"
    // gives "a", "" and "b".
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (visit(text.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

// The unit names in a cgroup text, innermost last on each line ("0::/user.slice/.../x.scope").
template <typename Visit>
std::optional<std::string> firstUnit(std::string_view cgroup, Visit fromUnit) {
    std::optional<std::string> found;
    anyLine(cgroup, '\n', [&](std::string_view line) {
        // "hierarchy-id:controllers:path"; the path may itself hold colons.
        const size_t first = line.find(':');
        // The check keeps npos + 1 from wrapping round to 0. In "0::/user.slice/x.scope" the
        // colons are at 1 and 2, so the path starts at 3.
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) return false;
        return anyLine(line.substr(second + 1), '/', [&](std::string_view unit) {
            found = fromUnit(unit);
            // True ends the walk over this path and, through the return value of the inner
            // anyLine, the walk over the lines as well.
            return found.has_value();
        });
    });
    return found;
}

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Unit names escape characters outside [A-Za-z0-9:_.] as "\xNN"; '-' is among them.
std::string unitUnescaped(std::string_view name) {
    std::string result;
    for (size_t i = 0; i < name.size(); ++i) {
        // The length check keeps both hex digits inside the name; an incomplete or invalid escape
        // is copied as it stands. "demo\x2dapp" becomes "demo-app".
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            result += static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16));
            // The loop's own increment passes the fourth character of the escape.
            i += 3;
        } else {
            result += name[i];
        }
    }
    return result;
}

}  // namespace

std::optional<std::string> flatpakIdFromInfo(std::string_view flatpakInfo) {
    bool inApplication = false;
    std::optional<std::string> id;
    anyLine(flatpakInfo, '\n', [&](std::string_view rawLine) {
        const std::string_view line = trimmed(rawLine);
        if (line.starts_with('[')) {
            // Each section header sets this anew, so a "name" key in another section is ignored.
            inApplication = line == "[Application]";
            return false;
        }
        if (!inApplication || line.starts_with('#')) return false;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != "name") return false;
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (!value.empty()) id = std::string(value);
        return id.has_value();
    });
    return id;
}

std::optional<std::string> flatpakIdFromCgroup(std::string_view cgroup) {
    return firstUnit(cgroup, [](std::string_view unit) -> std::optional<std::string> {
        constexpr std::string_view prefix = "app-flatpak-";
        constexpr std::string_view suffix = ".scope";
        if (!unit.starts_with(prefix) || !unit.ends_with(suffix)) return std::nullopt;
        // The prefix ends in '-', which does not occur in the suffix, so the two cannot overlap
        // and the subtraction cannot go below zero.
        const std::string_view middle =
            unit.substr(prefix.size(), unit.size() - prefix.size() - suffix.size());
        // The last dash separates the id from the number:
        // "app-flatpak-org.example.Demo-1234.scope" gives "org.example.Demo". Dashes within the id
        // may be escaped, so unescaping has to wait until after this split.
        const size_t dash = middle.rfind('-');
        if (dash == std::string_view::npos || dash == 0 || !allDigits(middle.substr(dash + 1)))
            return std::nullopt;
        return unitUnescaped(middle.substr(0, dash));
    });
}

std::optional<std::string> snapNameFromCgroup(std::string_view cgroup) {
    return firstUnit(cgroup, [](std::string_view unit) -> std::optional<std::string> {
        constexpr std::string_view prefix = "snap.";
        if (!unit.starts_with(prefix) || !(unit.ends_with(".scope") || unit.ends_with(".service"))) {
            return std::nullopt;
        }
        const std::string_view rest = unit.substr(prefix.size());
        // "snap.demo.app.scope" leaves "demo.app.scope", whose first dot ends the name.
        // "snap.demo.scope" has only one dot left and is rejected.
        const size_t dot = rest.find('.');
        // The name and at least an application after it.
        if (dot == std::string_view::npos || dot == 0 || rest.find('.', dot + 1) == std::string_view::npos) {
            return std::nullopt;
        }
        return std::string(rest.substr(0, dot));
    });
}

std::optional<std::string> snapNameFromPath(std::string_view executablePath) {
    constexpr std::string_view prefix = "/snap/";
    if (!executablePath.starts_with(prefix)) return std::nullopt;
    const std::string_view rest = executablePath.substr(prefix.size());
    const size_t slash = rest.find('/');
    // "/snap/bin/..." holds snapd's launchers, not a snap.
    if (slash == std::string_view::npos || slash == 0 || rest.substr(0, slash) == "bin") return std::nullopt;
    // A revision (or "current") follows the name.
    if (rest.find('/', slash + 1) == std::string_view::npos) return std::nullopt;
    // "/snap/demo/42/bin/run" gives "demo", while "/snap/demo/42" has nothing after the revision
    // and gives none.
    return std::string(rest.substr(0, slash));
}

bool isInAppImageMount(std::string_view executablePath) {
    constexpr std::string_view marker = "/.mount_";
    for (size_t at = executablePath.find(marker); at != std::string_view::npos;
         at = executablePath.find(marker, at + 1)) {
        const size_t end = executablePath.find('/', at + marker.size());
        // A directory with something after ".mount_", and the executable inside it.
        if (end != std::string_view::npos && end > at + marker.size() && end + 1 < executablePath.size())
            return true;
    }
    return false;
}

std::vector<std::string> appImageNames(std::string_view environment) {
    constexpr std::string_view key = "APPIMAGE=";
    std::string_view image;
    // The variables are separated by NUL characters, so the view must carry its full length; one
    // made from a plain C string would end after the first variable.
    anyLine(environment, '\0', [&](std::string_view variable) {
        if (!variable.starts_with(key)) return false;
        image = variable.substr(key.size());
        return true;
    });
    const size_t slash = image.rfind('/');
    std::string_view name = slash == std::string_view::npos ? image : image.substr(slash + 1);
    for (std::string_view extension : {".AppImage", ".appimage", ".APPIMAGE"}) {
        if (name.ends_with(extension)) name.remove_suffix(extension.size());
    }
    // Also covers a missing APPIMAGE variable, which leaves the image path empty.
    if (name.empty()) return {};
    std::vector<std::string> names{std::string(name)};
    // "Name-1.2.3", "Name_x86_64", "Name-x86_64": the part before the first '-' or '_' that
    // starts a version or an architecture.
    for (size_t cut = name.find_first_of("-_"); cut != std::string_view::npos;
         cut = name.find_first_of("-_", cut + 1)) {
        // For "Demo-App-1.2" the cut before "App" fails and the one before "1.2" succeeds, so the
        // result is the full name followed by "Demo-App".
        const std::string_view after = name.substr(cut + 1);
        const auto digitAt = [&](size_t index) {
            return index < after.size() && std::isdigit(static_cast<unsigned char>(after[index]));
        };
        // A 'v' counts only with a digit after it, so "Demo-viewer" stays whole.
        const bool versionOrArchitecture = digitAt(0) || (after.starts_with('v') && digitAt(1)) ||
                                           after.starts_with("x86") || after.starts_with("amd64") ||
                                           after.starts_with("aarch64") || after.starts_with("arm") ||
                                           after.starts_with("i386") || after.starts_with("i686");
        // A separator at position 0 would leave an empty name. Stopping at the first match keeps
        // "Demo_x86_64" from also giving "Demo_x86".
        if (versionOrArchitecture && cut > 0) {
            names.emplace_back(name.substr(0, cut));
            break;
        }
    }
    return names;
}

}  // namespace vantry::AppPackage
