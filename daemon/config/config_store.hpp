#pragma once

// The daemon's configuration, the day's break overrides and the pause, in memory
// and mirrored to their files in the support directory: the directories made at
// start, config.json with its backup and recovery, the password record in
// secret.json, reloading a config.json someone else replaced. A change that
// cannot be written is refused (its Status says why) and leaves the value in
// force as it was, so nothing the daemon acknowledged is lost at a restart.
// Tick thread only.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/blocklist_additions.hpp"
#include "core/calendar.hpp"
#include "core/concrete_break.hpp"
#include "core/moment.hpp"
#include "core/override_sheet.hpp"
#include "core/stored_config.hpp"
#include "core/vantry_paths.hpp"
#include "daemon/base/status.hpp"
#include "daemon/platform/clock.hpp"

namespace vantry {

class ConfigStore {
  public:
    ConfigStore(const VantryPaths& paths, Clock& clock, std::function<Calendar()> calendar);

    // Creates the support, inbox, outbox, log and statistics directories and
    // restores their modes; gives the log file its group.
    void ensureDirectories();
    // The configuration (recovered from the backup when needed), then the
    // overrides (pruned), then the pause (dropped when over).
    void load();
    // Loads config.json again when someone else changed it; true when it did.
    bool reloadIfChanged();

    const StoredConfig& config() const { return _config; }
    const OverrideSheet& overrides() const { return _overrides; }
    std::optional<Moment> pausedUntil() const { return _pausedUntil; }
    // Counts every change of the configuration in force, reloads included.
    uint64_t configRevision() const { return _configRevision; }

    // Writes secret.json, config.json and the backup as one change (with the
    // overrides emptied, when `clearingOverrides`); it takes effect only when all
    // of them were written, and then outlasts a crash whole.
    Status replaceConfig(StoredConfig config, bool clearingOverrides = false);
    // Lets `add` add to the blocklists of the configuration in force, in place (a copy of
    // a list of many thousand sites would cost as much memory again), and stores the
    // result as `replaceConfig` does; what cannot be written, or what `add` added before it
    // threw, is taken back. Nothing is written when nothing was added.
    Status addToBlocklists(const std::function<void(BlocklistAdditions&)>& add);
    // Every window of the break is moved `minutes` later on its day.
    Status postpone(const ConcreteBreak& next, int64_t minutes);
    // The running break ends at `at` on its day.
    Status endEarly(const ConcreteBreak& running, Moment at);
    Status pauseUntil(Moment until);
    Status clearPause();
    // Clears a pause that is over at `now`; true when it did.
    bool expirePause(Moment now);
    // Drops overrides of days gone by; a failed write keeps them for the next try.
    void pruneOverrides(Moment now);

  private:
    void loadConfigWithRecovery();
    void loadOverrides();
    void loadPause();
    std::optional<Moment> modificationDate(const std::filesystem::path& location) const;
    // Logs its failure unless `quiet` (a retry of a failure already logged).
    Status persistConfig(const StoredConfig& config, const std::optional<OverrideSheet>& overrides = {},
                         bool quiet = false);
    void writeBackup(const StoredConfig& config);
    Status persistOverrides(const OverrideSheet& overrides);
    Status persistPause(std::optional<Moment> until);
    // Removes the file of a pause that is over; a failure is logged.
    void removeStalePause();
    Status changeOverrides(const std::function<void(OverrideSheet&)>& change);
    void adopt(StoredConfig config);

    VantryPaths _paths;
    Clock& _clock;
    std::function<Calendar()> _calendar;
    StoredConfig _config = StoredConfig::empty();
    OverrideSheet _overrides;
    std::optional<Moment> _pausedUntil;
    std::optional<Moment> _lastConfigModification;
    uint64_t _configRevision = 0;
    // The backup could not be written after a load; retried until it is.
    bool _backupBehind = false;
    // The configuration restored from the backup could not be written to config.json: retried
    // on every reload without a log line, since the same failure (a full disk) would repeat it
    // every tick; its end is logged once.
    bool _restoreUnwritten = false;
};

}  // namespace vantry
