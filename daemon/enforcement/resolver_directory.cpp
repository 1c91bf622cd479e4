#include "daemon/enforcement/resolver_directory.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/directory_entries.hpp"
#include "core/resolver_files.hpp"
#include "core/unicode_text.hpp"
#include "daemon/lifecycle/log.hpp"

namespace vantry {

namespace fs = std::filesystem;

namespace {

// The names of the directory's entries in a stable order; a listing error
// counts as an empty directory.
std::vector<std::string> entryNames(const fs::path& directory) {
    std::vector<std::string> names = DirectoryEntries::names(directory).value_or(std::vector<std::string>{});
    std::sort(names.begin(), names.end());
    return names;
}

// The file's text, or nothing when it cannot be read or is not UTF-8
// (directories, unreadable files, binary content).
std::optional<std::string> readText(const fs::path& file) {
    try {
        std::string text = readFile(file);
        if (!isValidUTF8(text)) return std::nullopt;
        return text;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace

ResolverDirectory::ResolverDirectory(const VantryPaths& paths) : _paths(paths) {}

bool ResolverDirectory::reconcile(const std::vector<std::string>& domains) {
    ++ticksSinceScan;
    const bool scanDue = ticksSinceScan >= rescanEveryTicks;
    // The same list as last time needs the same files; comparing it is cheaper than
    // working the files out again, which hashes and sorts every name.
    if (!scanDue && lastDesired && domains == lastDomains) return false;
    const std::vector<std::string> needing = ResolverFiles::domainsNeedingFiles(domains);
    std::set<std::string> needed(needing.begin(), needing.end());
    lastDomains = domains;
    if (!scanDue && lastDesired && *lastDesired == needed) return false;
    lastDesired = std::move(needed);
    ticksSinceScan = 0;
    const std::set<std::string>& desired = *lastDesired;

    const fs::path directory = _paths.resolverDir();
    std::error_code error;
    if (!fs::exists(directory, error)) {
        if (desired.empty()) return false;
        fs::create_directories(directory, error);
        if (!error) fs::permissions(directory, fs::perms(0755), error);
        if (error) {
            log("ERROR creating " + directory.string() + ": " + error.message());
            return false;
        }
    }

    // Writes that a crash interrupted leave their temporary files; the scan is when
    // the directory is looked at anyway.
    removeStaleTemporaries(directory);
    std::set<std::string> present;
    bool changed = false;
    for (const std::string& name : entryNames(directory)) {
        const fs::path path = directory / name;
        const std::optional<std::string> text = readText(path);
        if (!text) continue;
        const bool wanted = desired.contains(name);
        if (ResolverFiles::isManaged(*text)) {
            if (wanted && *text == ResolverFiles::content) {
                present.insert(name);
                continue;
            }
            // No longer wanted, or altered since it was written.
            if (fs::remove(path, error)) {
                changed = true;
            } else if (error) {
                log("ERROR removing " + path.string() + ": " + error.message());
            }
        } else if (wanted) {
            // Someone else's file for a blocked domain: leave it, and say so once.
            present.insert(name);
            if (warnedForeign.insert(name).second) {
                log("WARNING: " + path.string() + " exists and is not managed by Vantry — subdomains of " +
                    name + " are not routed through the forwarder");
            }
        }
    }

    FileAttributes attributes;
    attributes.mode = 0644;
    for (const std::string& name : desired) {
        if (present.contains(name)) continue;
        const fs::path path = directory / name;
        try {
            writeFileAtomically(path, ResolverFiles::content, attributes);
            changed = true;
        } catch (const std::system_error& failure) {
            log("ERROR writing " + path.string() + ": " + failure.code().message());
        }
    }
    return changed;
}

int ResolverDirectory::removeManaged(const VantryPaths& paths) {
    const fs::path directory = paths.resolverDir();
    removeStaleTemporaries(directory);
    int removed = 0;
    for (const std::string& name : entryNames(directory)) {
        const fs::path path = directory / name;
        const std::optional<std::string> text = readText(path);
        if (!text || !ResolverFiles::isManaged(*text)) continue;
        std::error_code error;
        if (fs::remove(path, error)) ++removed;
    }
    return removed;
}

int ResolverDirectory::managedCount(const VantryPaths& paths) {
    const fs::path directory = paths.resolverDir();
    const std::vector<std::string> names = entryNames(directory);
    return static_cast<int>(std::count_if(names.begin(), names.end(), [&](const std::string& name) {
        const std::optional<std::string> text = readText(directory / name);
        return text && ResolverFiles::isManaged(*text);
    }));
}

}  // namespace vantry
