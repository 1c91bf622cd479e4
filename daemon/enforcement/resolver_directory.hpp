#pragma once

// Keeps one resolver file per blocked domain in the resolver directory, pointing
// at the local forwarder, and removes the daemon's files when the block lifts.
// Failures are logged and retried on a later call; foreign files are never touched.
//
// Where the system routes sub-domains by these files, a file is part of the block
// and is written in the call that wants it. Where nothing reads them, none is
// written: the files an older version left there go at the first periodic call, and
// the directory with them once nothing else is in it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/domain_set.hpp"
#include "core/resolver_files.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/platform/directory_watch.hpp"

namespace vantry {

class ResolverDirectory {
  public:
    // Whether the directory is watched for changes made by others. Without a watch
    // (or where none can be had) the disk is read back every `rescanEveryTicks` calls.
    enum class Watching { whenPossible, never };
    // Whether the system reads the files (every missing one is written, and flushed
    // to disk, before the call returns) or nothing does (none is written, and ours
    // are taken away).
    enum class Role { routes, unread };
    using Needed = std::shared_ptr<const ResolverFiles::NeededFiles>;

    explicit ResolverDirectory(const VantryPaths& paths, Watching watching = Watching::whenPossible,
                               Role role = Role::routes);

    // Makes the directory hold exactly the files for `needed`.
    // Returns true when a file was written or removed.
    //
    // While the directory is watched, its files are known: a call with an unchanged
    // list looks only at the entries someone else changed since the last call (an
    // edited or deleted file is repaired), and a changed list writes and removes only
    // the difference. The whole directory is read back when the watch starts (and so
    // after the directory was removed or re-created, or changes were lost), and, while
    // a write or removal keeps failing or without a watch, every `rescanEveryTicks`
    // calls and on every change of the list. Reading it back also removes the
    // temporary files of writes that a crash interrupted. Files no longer wanted go
    // at most `removalsPerCall` a call; true is returned while any are written or
    // removed. A call that is not `periodic` (one for a command between ticks) counts
    // for no rescan. Where the files are unread, `needed` is ignored.
    bool reconcile(const Needed& needed, bool periodic = true);

    // Removes every managed file, and stale temporary files; returns how many
    // managed files were removed.
    static int removeManaged(const VantryPaths& paths);
    // How many managed files the directory holds.
    static int managedCount(const VantryPaths& paths);

    static constexpr int rescanEveryTicks = 15;
    // Own writes and removals between two looks at the watch, so that the system's
    // queue of changes never overflows while thousands of files are written.
    static constexpr size_t changesBetweenLooks = 1024;
    // Our files no longer wanted that one call removes at most; the rest go in the
    // calls after it.
    static constexpr size_t removalsPerCall = 4096;
    // Up to this many new files are each flushed as they are written; more are
    // flushed together by one flush of the file system, which costs as much as the
    // other dirty data on it and so pays off only for many files.
    static constexpr size_t flushedOneByOne = 32;

  private:
    // Takes a new list: what is known of the files that stay wanted carries over;
    // ours that are no longer wanted are noted for removal.
    void useList(const Needed& needed);
    // Where `name` is among the wanted names, if it is.
    std::optional<size_t> indexOf(std::string_view name) const;
    // Collects the changes others made since the last look; a lost watch asks for a
    // full scan.
    void takeChanges();
    // Reads every entry back; true when a file was removed.
    bool scan(const std::filesystem::path& directory);
    // Looks at one entry and records what it holds, removing a managed file that is
    // not wanted or was altered; true when it removed one.
    bool examine(const std::filesystem::path& directory, const std::string& name);
    // Removes the managed files that are not wanted and writes the wanted ones that
    // are missing; true when it did either.
    bool converge(const std::filesystem::path& directory);
    // Writes the file for the wanted name at `index`, flushed when `durable`, when
    // neither ours nor someone else's file is there; true when it wrote it.
    bool ensure(const std::filesystem::path& directory, size_t index, bool durable);
    bool remove(const std::filesystem::path& directory, const std::string& name);
    // Flushes the files written without a flush of their own.
    void makeDurable(const std::filesystem::path& directory);
    // Where the files are unread: takes ours away, once a run; true when it removed one.
    bool takeAwayUnread();
    // Counts one own operation and looks at the watch every `changesBetweenLooks`.
    void noteOwnChange();

    VantryPaths _paths;
    Watching _watching;
    Role _role;
    DirectoryWatch _watch;
    // The names last reconciled.
    Needed _needed = std::make_shared<const ResolverFiles::NeededFiles>();
    bool _listChanged = true;
    bool _unreadTakenAway = false;
    // What the directory holds, as last seen or made: for each wanted name whether
    // our exact file is there (a flag, not a copy of the name: the list can hold many
    // thousand), and the files of others (wanted or not).
    std::vector<bool> _managed;
    DomainSet _foreign;
    // Our files that a change of the list left unwanted, to be removed.
    std::vector<std::string> _unwanted;
    // Entries others changed since they were last looked at.
    DomainSet _changed;
    // Own renames into the directory and removals whose changes the watch has yet to tell.
    DomainSet _ownArrivals;
    DomainSet _ownRemovals;
    size_t _ownChangesSinceLook = 0;
    bool _scanNeeded = true;
    bool _failed = false;  // a write or removal failed since the last scan
    int _ticksSinceScan = 0;
    DomainSet _warnedForeign;  // foreign files already warned about in this run
};

}  // namespace vantry
