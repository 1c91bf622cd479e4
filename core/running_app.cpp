#include "core/running_app.hpp"

#include <algorithm>
#include <charconv>

#include "core/app_package.hpp"
#include "core/display_text.hpp"
#include "core/protected_apps.hpp"
#include "core/unicode_text.hpp"

namespace vantry {

namespace {

std::string_view fileName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "/opt/app/bin/tool" lies at or under "/opt/app" and "/opt/app/", not under "/opt/ap".
bool isAtOrUnder(std::string_view path, std::string_view directory) {
    while (directory.size() > 1 && directory.ends_with('/')) directory.remove_suffix(1);
    if (directory.empty() || !path.starts_with(directory)) return false;
    // The character after the prefix must be a slash, so that a match ends on a whole path
    // component. The root is a case of its own because its slash is already part of the prefix.
    return path.size() == directory.size() || directory == "/" || path[directory.size()] == '/';
}

}  // namespace

std::optional<uid_t> ProcessFacts::ownerFromStatus(std::string_view status) {
    constexpr std::string_view key = "Uid:";
    size_t start = 0;
    while (start < status.size()) {
        size_t end = status.find('\n', start);
        if (end == std::string_view::npos) end = status.size();
        std::string_view line = status.substr(start, end - start);
        // After the last line this lies past the end of the text, which ends the loop.
        start = end + 1;
        if (!line.starts_with(key)) continue;
        // "Uid:\t<real>\t<effective>\t<saved>\t<file system>"
        uid_t ids[2] = {};
        line.remove_prefix(key.size());
        // Reads just the first two numbers, real and effective. A missing, non-numeric or
        // overflowing one gives no owner.
        for (uid_t& id : ids) {
            const size_t first = line.find_first_not_of(" \t");
            if (first == std::string_view::npos) return std::nullopt;
            line.remove_prefix(first);
            const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), id);
            if (error != std::errc()) return std::nullopt;
            line.remove_prefix(static_cast<size_t>(rest - line.data()));
        }
        // "Uid:\t1000\t0\t0\t0" has real id 1000 but effective id 0, so it yields nothing.
        if (ids[0] != ids[1]) return std::nullopt;
        return ids[0];
    }
    return std::nullopt;
}

RunningApp RunningApp::identify(const ProcessFacts& facts, const DesktopCatalog& catalog) {
    RunningApp app;
    app.pid = facts.pid;
    app.executablePath = facts.executablePath;

    std::vector<std::string> shown;  // in their own letter case, most telling first
    const std::string_view command = [&] {
        std::string_view text = facts.command;
        while (text.ends_with('\n')) text.remove_suffix(1);
        return text;
    }();
    const std::string executable(fileName(facts.executablePath));

    DesktopCatalog::Process process{.executablePath = facts.executablePath};
    for (std::string_view own : {std::string_view(executable), command}) {
        if (!own.empty()) process.names.push_back(lowercased(own));
    }
    process.flatpakId = AppPackage::flatpakIdFromInfo(facts.flatpakInfo);
    if (!process.flatpakId) process.flatpakId = AppPackage::flatpakIdFromCgroup(facts.cgroup);
    process.snapName = AppPackage::snapNameFromPath(facts.executablePath);
    if (!process.snapName) process.snapName = AppPackage::snapNameFromCgroup(facts.cgroup);

    const std::vector<const DesktopEntry*> entries = catalog.launching(process);
    app.sessionTool =
        facts.loginShell || std::any_of(entries.begin(), entries.end(),
                                        [](const DesktopEntry* entry) { return entry->terminalEmulator; });
    for (const DesktopEntry* entry : entries) shown.push_back(entry->name);
    for (const DesktopEntry* entry : entries) shown.push_back(entry->fileId);
    if (process.flatpakId) shown.push_back(*process.flatpakId);
    if (process.snapName) shown.push_back(*process.snapName);
    if (AppPackage::isInAppImageMount(facts.executablePath)) {
        for (std::string& name : AppPackage::appImageNames(facts.environment))
            shown.push_back(std::move(name));
    }
    shown.push_back(executable);
    shown.emplace_back(command);

    for (const std::string& name : shown) {
        const std::string key = lowercased(trimmingSpacesAndTabs(name));
        if (key.empty() || std::find(app.names.begin(), app.names.end(), key) != app.names.end()) continue;
        if (app.displayName.empty()) app.displayName = trimmingSpacesAndTabs(name);
        app.names.push_back(key);
    }
    return app;
}

bool RunningApp::answersTo(const BlockedApp& app) const {
    // A bundle path match is enough, even if the names differ. An empty bundle path matches
    // nothing.
    if (app.bundlePath && isAtOrUnder(executablePath, *app.bundlePath)) return true;
    const std::string key = lowercased(trimmingSpacesAndTabs(app.name));
    return !key.empty() && std::find(names.begin(), names.end(), key) != names.end();
}

bool RunningApp::isProtected() const {
    if (sessionTool) return true;
    const std::optional<std::string_view> bundle =
        bundlePath ? std::optional<std::string_view>(*bundlePath) : std::nullopt;
    if (ProtectedApps::isProtected(displayName, bundle)) return true;
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return ProtectedApps::isProtected(name, bundle); });
}

}  // namespace vantry
