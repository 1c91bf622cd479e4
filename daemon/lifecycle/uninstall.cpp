// Uninstalling: lifting every block the daemon holds, handing VPN resolvers back,
// removing leftovers and (on request) the configuration, then staying dormant
// while the app unregisters the service. Also the age-based clean-up of the inbox
// and outbox that every tick runs.
//
// Every removal works relative to an open directory and never follows a symbolic
// link: the inbox is writable by everyone, so anything in it (and in what the
// purge walks through) may be a link planted to point elsewhere.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/joined.hpp"
#include "core/unique_fd.hpp"
#include "daemon/lifecycle/daemon.hpp"
#include "daemon/dns/dns_interceptor.hpp"
#include "daemon/lifecycle/log.hpp"
#include "daemon/maintenance/maintenance_commands.hpp"
#include "daemon/enforcement/resolver_directory.hpp"
#include "daemon/stats/stats_recorder.hpp"

namespace vantry {

namespace {

constexpr double waitBeforeRemoving = 2.0;
constexpr double dormancySeconds = 120.0;

// The names in an open directory, "." and ".." left out; empty when it cannot be read.
std::vector<std::string> entryNames(int directory) {
    std::vector<std::string> names;
    // A fresh open of the same directory, so the listing has its own position.
    const int copy = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return names;
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    return names;
}

// Removes the entry `name` of the open directory `parent` with everything below
// it. A link is removed itself; a directory is entered only through a descriptor
// opened without following links, so one swapped for a link midway is never
// entered. Errors are ignored.
void removeTree(int parent, const std::string& name) {
    struct stat status {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(status.st_mode)) {
        ::unlinkat(parent, name.c_str(), 0);
        return;
    }
    {
        UniqueFd directory(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (directory.valid()) {
            for (const std::string& child : entryNames(directory.get())) removeTree(directory.get(), child);
        }
    }
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Removes every entry of a directory; the directory itself stays.
void removeEntries(const std::filesystem::path& location) {
    UniqueFd directory(::open(location.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid()) return;
    for (const std::string& name : entryNames(directory.get())) removeTree(directory.get(), name);
}

// Removes a directory with everything in it (a link at its place is removed itself).
void removeDirectory(const std::filesystem::path& location) {
    const std::filesystem::path parentPath = location.parent_path();
    UniqueFd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) return;
    removeTree(parent.get(), location.filename().string());
}

}  // namespace

void Daemon::performUninstall(bool purge) {
    pendingUninstall.reset();
    // The response is already in the outbox; give the app a moment to read it.
    _platform.clock->sleep(Seconds(waitBeforeRemoving));

    log("uninstalling: lifting the block");
    removeHostsBlock(_paths);
    ResolverDirectory::removeManaged(_paths);
    const std::vector<std::string> restored = dnsInterceptor->restoreAll();
    if (!restored.empty()) log("VPN resolver restored (" + joined(restored, "; ") + ")");
    flushDNS();

    log("uninstalling: removing legacy files");
    ::unlink(_paths.legacyDaemonBinary().c_str());
    ::unlink(_paths.legacyLaunchDaemonPlist().c_str());

    if (purge) {
        // Counts not yet on disk would otherwise be written back by the flush at
        // shutdown, recreating the statistics the purge removes. Writing them now
        // lets the purge take them along.
        stats->flush();
        removeEntries(_paths.supportDir());
        log("uninstalling: configuration purged");
        removeDirectory(_paths.logDir());
    } else {
        ::unlink(_paths.stateFile().c_str());
        ::unlink(_paths.setupTokenFile().c_str());
        log("uninstalling: configuration kept in " + _paths.supportDir().string());
    }

    dormantUntil = adding(now(), dormancySeconds);
    log("uninstalling: waiting for the app to unregister the service");
}

void Daemon::removeFiles(const std::filesystem::path& directory, double olderThanSeconds) {
    UniqueFd listed(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listed.valid()) return;
    const Moment current = now();
    for (const std::string& name : entryNames(listed.get())) {
        struct stat status {};
        if (::fstatat(listed.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const double age = std::trunc(secondsBetween(momentFromTimespec(status.st_mtim), current));
        if (!(age > olderThanSeconds)) continue;
        // A directory goes only when empty; a link is removed, never what it points at.
        ::unlinkat(listed.get(), name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0);
    }
}

}  // namespace vantry
