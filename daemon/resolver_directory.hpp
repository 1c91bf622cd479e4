#pragma once

// Keeps one resolver file per blocked domain in the resolver directory, pointing
// at the local forwarder, and removes the daemon's files when the block lifts.
// Failures are logged and retried on a later call; foreign files are never touched.

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/vantry_paths.hpp"

namespace vantry {

class ResolverDirectory {
  public:
    explicit ResolverDirectory(const VantryPaths& paths);

    // Makes the directory hold exactly the files for `domains` (parents only).
    // Returns true when a file was written or removed. With an unchanged list the
    // disk is examined only every `rescanEveryTicks` calls.
    bool reconcile(const std::vector<std::string>& domains);

    // Removes every managed file; returns how many were removed.
    static int removeManaged(const VantryPaths& paths);
    // How many managed files the directory holds.
    static int managedCount(const VantryPaths& paths);

    static constexpr int rescanEveryTicks = 15;

  private:
    // A file's identity and the time of its last change (which no one can set back).
    struct FileStamp {
        dev_t device;
        ino_t inode;
        off_t size;
        time_t changedSeconds;
        long changedNanoseconds;
        bool operator==(const FileStamp&) const = default;
    };
    // The stamp of a directory entry, not following a link; nothing when it is gone.
    static std::optional<FileStamp> stampOf(const std::filesystem::path& file);

    VantryPaths _paths;
    std::optional<std::set<std::string>> lastDesired;  // file names wanted at the last full scan
    std::vector<std::string> lastDomains;              // the list they were worked out from
    int ticksSinceScan = 0;
    // Managed files a scan read back with exactly the right content, by name: while a file's
    // stamp is unchanged the next scan need not read it again (with one file per blocked
    // domain, the reads are most of a scan's cost).
    std::unordered_map<std::string, FileStamp> verified;
    std::set<std::string> warnedForeign;  // foreign files already warned about in this run
};

}  // namespace vantry
