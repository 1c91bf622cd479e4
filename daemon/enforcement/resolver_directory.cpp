#include "daemon/enforcement/resolver_directory.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/directory_entries.hpp"
#include "core/resolver_files.hpp"
#include "core/unicode_text.hpp"
#include "daemon/base/log.hpp"

namespace vantry {

namespace fs = std::filesystem;

namespace {

// The names of the directory's entries; a listing error counts as an empty directory.
std::vector<std::string> entryNames(const fs::path& directory) {
    return DirectoryEntries::names(directory).value_or(std::vector<std::string>{});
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

ResolverDirectory::ResolverDirectory(const VantryPaths& paths, Watching watching, Role role)
    : _paths(paths), _watching(watching), _role(role) {}

bool ResolverDirectory::reconcile(const Needed& needed, bool periodic) {
    if (_role == Role::unread) return periodic && takeAwayUnread();
    if (periodic) ++_ticksSinceScan;
    if (needed != _needed && needed->names != _needed->names) useList(needed);
    takeChanges();
    const std::vector<std::string_view>& wanted = _needed->names;

    const fs::path directory = _paths.resolverDir();
    if (!_watch.watching()) {
        std::error_code error;
        if (!fs::exists(directory, error)) {
            // Nothing there and nothing wanted: nothing to know either.
            _scanNeeded = true;
            _unwanted.clear();
            if (wanted.empty()) {
                _listChanged = false;
                return false;
            }
            fs::create_directories(directory, error);
            if (!error) fs::permissions(directory, fs::perms(0755), error);
            if (error) {
                log("ERROR creating " + directory.string() + ": " + error.message());
                return false;
            }
        }
        // Whatever happened before the watch began is unknown: read it all back.
        if (_watching == Watching::whenPossible && _watch.watch(directory)) _scanNeeded = true;
    }
    const bool known = _watch.watching() && !_failed;
    const bool scanDue = _scanNeeded || (!_watch.watching() && _listChanged) ||
                         (!known && _ticksSinceScan >= rescanEveryTicks);
    if (!scanDue && !_listChanged && _changed.empty() && _unwanted.empty()) return false;

    bool changed = false;
    DomainSet examined;
    if (scanDue) {
        changed = scan(directory);
    } else {
        // Only the entries others changed are looked at again.
        examined = std::move(_changed);
        _changed.clear();
        for (const std::string& name : examined) changed = examine(directory, name) || changed;
    }
    if (scanDue || _listChanged || !_unwanted.empty()) {
        changed = converge(directory) || changed;
    } else {
        const bool oneByOne = examined.size() <= flushedOneByOne;
        bool wrote = false;
        for (const std::string& name : examined) {
            if (const std::optional<size_t> index = indexOf(name)) {
                wrote = ensure(directory, *index, oneByOne) || wrote;
            }
        }
        if (wrote && !oneByOne) makeDurable(directory);
        changed = changed || wrote;
    }
    _listChanged = false;
    return changed;
}

void ResolverDirectory::useList(const Needed& needed) {
    const Needed previous = std::move(_needed);
    const std::vector<bool> previousManaged = std::move(_managed);
    _needed = needed;
    const std::vector<std::string_view>& wanted = _needed->names;
    _managed.assign(wanted.size(), false);
    _listChanged = true;
    // Both lists are sorted: one walk carries over what is known of the files that
    // stay wanted, and finds ours that are no longer.
    size_t next = 0;
    for (size_t old = 0; old < previous->names.size(); ++old) {
        if (!previousManaged[old]) continue;
        const std::string_view name = previous->names[old];
        while (next < wanted.size() && wanted[next] < name) ++next;
        if (next < wanted.size() && wanted[next] == name) {
            _managed[next] = true;
        } else {
            _unwanted.emplace_back(name);
        }
    }
    // Files of an earlier list still waiting for removal that are wanted again stay.
    std::erase_if(_unwanted, [&](const std::string& name) {
        const std::optional<size_t> index = indexOf(name);
        if (index) _managed[*index] = true;
        return index.has_value();
    });
}

std::optional<size_t> ResolverDirectory::indexOf(std::string_view name) const {
    const std::vector<std::string_view>& wanted = _needed->names;
    const auto found = std::lower_bound(wanted.begin(), wanted.end(), name);
    if (found == wanted.end() || *found != name) return std::nullopt;
    return static_cast<size_t>(found - wanted.begin());
}

void ResolverDirectory::takeChanges() {
    DirectoryWatch::Changes taken = _watch.take();
    if (taken.lost) {
        _scanNeeded = true;
        return;
    }
    for (DirectoryWatch::Change& change : taken.changes) {
        // Temporary files are never resolver files; stale ones go at the next scan.
        if (isTemporaryName(change.name)) continue;
        if (change.kind == DirectoryWatch::Kind::arrived && _ownArrivals.erase(change.name) > 0) continue;
        if (change.kind == DirectoryWatch::Kind::removed && _ownRemovals.erase(change.name) > 0) continue;
        _changed.insert(std::move(change.name));
    }
}

bool ResolverDirectory::scan(const fs::path& directory) {
    // Writes that a crash interrupted leave their temporary files; the scan is when
    // the directory is looked at anyway.
    removeStaleTemporaries(directory);
    _managed.assign(_needed->names.size(), false);
    _unwanted.clear();
    _foreign.clear();
    _ownArrivals.clear();
    _ownRemovals.clear();
    _scanNeeded = false;
    _failed = false;
    _ticksSinceScan = 0;
    bool changed = false;
    for (const std::string& name : entryNames(directory)) changed = examine(directory, name) || changed;
    return changed;
}

bool ResolverDirectory::examine(const fs::path& directory, const std::string& name) {
    const std::optional<size_t> index = indexOf(name);
    if (index) _managed[*index] = false;
    _foreign.erase(name);
    const std::optional<std::string> text = readText(directory / name);
    if (!text) return false;
    if (!ResolverFiles::isManaged(*text)) {
        _foreign.insert(name);
        return false;
    }
    if (index && *text == ResolverFiles::content) {
        _managed[*index] = true;
        return false;
    }
    // No longer wanted, or altered since it was written.
    return remove(directory, name);
}

bool ResolverDirectory::converge(const fs::path& directory) {
    bool changed = false;
    // Removing a file only loosens what is routed to the forwarder, whose own set already
    // follows the decision: a long list of them is spread over calls, so that the call
    // that lifts a large block is not held up for all of them.
    const size_t removing = std::min(_unwanted.size(), removalsPerCall);
    for (size_t at = _unwanted.size() - removing; at < _unwanted.size(); ++at)
        changed = remove(directory, _unwanted[at]) || changed;
    _unwanted.resize(_unwanted.size() - removing);
    const size_t missing = size_t(std::count(_managed.begin(), _managed.end(), false));
    const bool oneByOne = missing <= flushedOneByOne;
    bool wrote = false;
    for (size_t index = 0; index < _managed.size(); ++index)
        wrote = ensure(directory, index, oneByOne) || wrote;
    if (wrote && !oneByOne) makeDurable(directory);
    return changed || wrote;
}

bool ResolverDirectory::takeAwayUnread() {
    if (_unreadTakenAway) return false;
    _unreadTakenAway = true;
    const fs::path directory = _paths.resolverDir();
    const int removed = removeManaged(_paths);
    // Nothing else has a use for an empty directory that only ours were in.
    std::error_code ignored;
    if (removed > 0 && fs::is_empty(directory, ignored)) fs::remove(directory, ignored);
    return removed > 0;
}

bool ResolverDirectory::ensure(const fs::path& directory, size_t index, bool durable) {
    // Without a flush of its own, the caller flushes the file with the others at once.
    const FileAttributes attributes{.mode = 0644, .durable = durable};
    if (_managed[index]) return false;
    const std::string name(_needed->names[index]);
    const fs::path path = directory / name;
    if (_foreign.contains(name)) {
        // Someone else's file for a blocked domain: leave it, and say so once.
        if (_warnedForeign.insert(name).second) {
            log("WARNING: " + path.string() + " exists and is not managed by Vantry — subdomains of " + name +
                " are not routed through the forwarder");
        }
        return false;
    }
    try {
        writeFileAtomically(path, ResolverFiles::content, attributes);
    } catch (const std::system_error& failure) {
        log("ERROR writing " + path.string() + ": " + failure.code().message());
        _failed = true;
        return false;
    }
    _managed[index] = true;
    _ownArrivals.insert(name);
    noteOwnChange();
    return true;
}

bool ResolverDirectory::remove(const fs::path& directory, const std::string& name) {
    std::error_code error;
    if (fs::remove(directory / name, error)) {
        _ownRemovals.insert(name);
        noteOwnChange();
        return true;
    }
    if (error) {
        log("ERROR removing " + (directory / name).string() + ": " + error.message());
        _failed = true;
    }
    return false;
}

void ResolverDirectory::makeDurable(const fs::path& directory) {
    try {
        syncFileSystem(directory);
    } catch (const std::system_error& failure) {
        log("ERROR flushing " + directory.string() + ": " + failure.code().message());
    }
}

void ResolverDirectory::noteOwnChange() {
    if (++_ownChangesSinceLook < changesBetweenLooks) return;
    _ownChangesSinceLook = 0;
    takeChanges();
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
