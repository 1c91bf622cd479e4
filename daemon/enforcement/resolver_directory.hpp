#pragma once

// Keeps one resolver file per blocked domain in the resolver directory, pointing
// at the local forwarder, and removes the daemon's files when the block lifts.
// Failures are logged and retried on a later call; foreign files are never touched.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/vantry_paths.hpp"

namespace vantry {

class ResolverDirectory {
  public:
    explicit ResolverDirectory(const VantryPaths& paths);

    // Makes the directory hold exactly the files for `domains` (parents only).
    // Returns true when a file was written or removed. With an unchanged list the
    // disk is examined only every `rescanEveryTicks` calls; each examination also
    // removes the temporary files of writes that a crash interrupted.
    bool reconcile(const std::vector<std::string>& domains);

    // Removes every managed file, and stale temporary files; returns how many
    // managed files were removed.
    static int removeManaged(const VantryPaths& paths);
    // How many managed files the directory holds.
    static int managedCount(const VantryPaths& paths);

    static constexpr int rescanEveryTicks = 15;

  private:
    VantryPaths _paths;
    std::optional<std::set<std::string>> lastDesired;  // file names wanted at the last full scan
    std::vector<std::string> lastDomains;              // the list they were worked out from
    int ticksSinceScan = 0;
    std::set<std::string> warnedForeign;  // foreign files already warned about in this run
};

}  // namespace vantry
