#include "daemon/config/config_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/file_transaction.hpp"
#include "core/json_coding.hpp"
#include "core/pause_state.hpp"
#include "core/secret_store.hpp"
#include "daemon/base/log.hpp"
#include "daemon/platform/file_times.hpp"
#include "daemon/platform/log_group.hpp"

namespace vantry {

namespace {

void makeDirectory(const std::filesystem::path& location, mode_t mode) {
    std::error_code ignored;
    std::filesystem::create_directories(location, ignored);
    // Modes are restored at every start, whether the directory is new or not. A
    // link planted at the name is never followed.
    struct stat status {};
    if (::lstat(location.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) ::chmod(location.c_str(), mode);
}

}  // namespace

// The clock is held by reference and must outlive the store. The calendar is a function, asked
// again at each pruning, so the day boundaries follow whatever it returns then.
ConfigStore::ConfigStore(const VantryPaths& paths, Clock& clock, std::function<Calendar()> calendar)
    : _paths(paths), _clock(clock), _calendar(std::move(calendar)) {}

void ConfigStore::ensureDirectories() {
    makeDirectory(_paths.supportDir(), 0755);
    makeDirectory(_paths.inboxDir(), 01733);
    makeDirectory(_paths.outboxDir(), 0755);
    makeDirectory(_paths.runtimeDir(), 0755);
    makeDirectory(_paths.logDir(), 0755);
    makeDirectory(_paths.statsDir(), 0700);
    const std::string logFile = _paths.logFile().string();
    if (::lchown(logFile.c_str(), 0, systemLogGroup()) == 0) {
        struct stat status {};
        if (::lstat(logFile.c_str(), &status) == 0 && S_ISREG(status.st_mode)) ::chmod(logFile.c_str(), 0640);
    }
}

void ConfigStore::load() {
    try {
        if (FileTransaction::recover(_paths.supportDir()))
            log("configuration change interrupted by a stop \u2014 completed");
    } catch (const std::exception& error) {
        log("ERROR completing an interrupted configuration change: " +
            Status::fromException(error).description());
    }
    loadConfigWithRecovery();
    loadOverrides();
    loadPause();
}

// The one place that replaces _config, so the revision also rises for a reload with equal content
// and for the empty fallback.
void ConfigStore::adopt(StoredConfig config) {
    _config = std::move(config);
    ++_configRevision;
}

void ConfigStore::loadConfigWithRecovery() {
    try {
        StoredConfig loaded = StoredConfig::load(_paths.configFile());
        const bool hashInConfig = loaded.password.has_value();
        if (std::optional<PasswordRecord> secret = SecretStore::load(_paths.secretFile())) {
            loaded.password = std::move(secret);
        }
        _lastConfigModification = modificationDate(_paths.configFile());
        if (hashInConfig) {
            log("migrating the password hash out of config.json into secret.json");
            // A failure is logged as it happens; the file keeps the hash until a later load migrates it.
            if (!persistConfig(loaded).ok()) log("the password hash stays in config.json for now");
        } else {
            writeBackup(loaded);
        }
        adopt(std::move(loaded));
        return;
    } catch (const std::exception&) {
        // Missing or unreadable: the backup is the next place to look.
    }
    try {
        StoredConfig restored = StoredConfig::load(_paths.backupFile());
        log("config.json missing or corrupt \u2014 restored from backup");
        // Put in force all the same: it is the last configuration acknowledged, and the failure is logged.
        if (!persistConfig(restored).ok()) {
            _restoreUnwritten = true;
            // Not read again, and restored again, every tick while config.json stays as it is.
            _lastConfigModification = modificationDate(_paths.configFile());
            log("config.json is written again once that is possible \u2014 the restored configuration is in "
                "force");
        }
        adopt(std::move(restored));
    } catch (const std::exception&) {
        adopt(StoredConfig::empty());
        log("no configuration found \u2014 waiting for setup");
        // Tried again only when config.json changes, so the line is not repeated every tick.
        _lastConfigModification = modificationDate(_paths.configFile());
    }
}

bool ConfigStore::reloadIfChanged() {
    if (_backupBehind) writeBackup(_config);
    const std::optional<Moment> current = modificationDate(_paths.configFile());
    if (current == _lastConfigModification) {
        if (_restoreUnwritten && persistConfig(_config, {}, true).ok()) {
            _restoreUnwritten = false;
            log("config.json written again from the restored configuration");
        }
        return false;
    }
    _restoreUnwritten = false;
    loadConfigWithRecovery();
    return true;
}

std::optional<Moment> ConfigStore::modificationDate(const std::filesystem::path& location) const {
    struct stat status {};
    if (::stat(location.c_str(), &status) != 0) return std::nullopt;
    return modificationMoment(status);
}

Status ConfigStore::persistConfig(const StoredConfig& config, const std::optional<OverrideSheet>& overrides,
                                  bool quiet) {
    // secret.json, config.json, the backup (and the overrides a schedule change
    // clears) are one change: all of them are written, or none, even across a crash.
    // The backup is part of it, so it is never older than a change that was made.
    FileTransaction change(_paths.supportDir());
    try {
        if (config.password) {
            change.write(_paths.secretFile().filename(), json::encode(config.password->encode()),
                         {.mode = 0600});
        }
        change.write(_paths.configFile().filename(), config.publicText(), {.mode = 0644});
        // Holds the password hash: created owner-only, never readable by others.
        change.write(_paths.backupFile().filename(), config.text(), {.mode = 0600});
        if (overrides) change.write(_paths.overridesFile().filename(), json::encode(overrides->encode()), {});
        if (!change.commit() && !quiet)
            log("ERROR writing config: the change is completed at the next start");
    } catch (const std::exception& error) {
        const Status failed = Status::fromException(error);
        if (!quiet) log("ERROR writing config: " + failed.description());
        return failed;
    }
    _lastConfigModification = modificationDate(_paths.configFile());
    return Status::success();
}

void ConfigStore::writeBackup(const StoredConfig& config) {
    try {
        // Holds the password hash: created owner-only, never readable by others.
        writeFileAtomically(_paths.backupFile(), config.text(), {.mode = 0600});
        _backupBehind = false;
    } catch (const std::exception&) {
        // Tried again on every tick until it is written: recovery must never fall
        // back to a configuration older than the one in force.
        _backupBehind = true;
    }
}

Status ConfigStore::replaceConfig(StoredConfig config, bool clearingOverrides) {
    std::optional<OverrideSheet> overrides;
    if (clearingOverrides) overrides = OverrideSheet{};
    if (Status written = persistConfig(config, overrides); !written.ok()) return written;
    adopt(std::move(config));
    if (overrides) _overrides = std::move(*overrides);
    return Status::success();
}

Status ConfigStore::addToBlocklists(const std::function<void(BlocklistAdditions&)>& add) {
    BlocklistAdditions additions(_config);
    try {
        add(additions);
    } catch (...) {
        // Nothing half-added stays in force unwritten.
        additions.undo();
        throw;
    }
    if (!additions.total().any()) return Status::success();
    if (Status written = persistConfig(_config); !written.ok()) {
        additions.undo();
        return written;
    }
    ++_configRevision;
    return Status::success();
}

// An overrides file that cannot be loaded counts as an empty sheet, so the day runs on the plain
// schedule instead of stopping the start.
void ConfigStore::loadOverrides() {
    try {
        _overrides = OverrideSheet::load(_paths.overridesFile());
    } catch (const std::exception&) {
        // None, or not readable as a sheet: no break is moved.
        _overrides = OverrideSheet{};
    }
    pruneOverrides(_clock.now());
}

void ConfigStore::pruneOverrides(Moment now) {
    OverrideSheet pruned = _overrides;
    pruned.prune(now, _calendar());
    if (pruned == _overrides) return;
    // A failed write is logged, and keeps the sheet for the next try.
    if (persistOverrides(pruned).ok()) _overrides = std::move(pruned);
}

Status ConfigStore::persistOverrides(const OverrideSheet& overrides) {
    try {
        overrides.write(_paths.overridesFile());
    } catch (const std::exception& error) {
        const Status failed = Status::fromException(error);
        log("ERROR writing overrides: " + failed.description());
        return failed;
    }
    return Status::success();
}

Status ConfigStore::changeOverrides(const std::function<void(OverrideSheet&)>& change) {
    OverrideSheet changed = _overrides;
    change(changed);
    if (Status written = persistOverrides(changed); !written.ok()) return written;
    _overrides = std::move(changed);
    return Status::success();
}

Status ConfigStore::postpone(const ConcreteBreak& next, int64_t minutes) {
    return changeOverrides([&](OverrideSheet& sheet) {
        for (const BreakSource& source : next.sources)
            sheet.addDelay(minutes, source.windowID, source.dayKey);
    });
}

Status ConfigStore::endEarly(const ConcreteBreak& running, Moment at) {
    return changeOverrides([&](OverrideSheet& sheet) {
        for (const BreakSource& source : running.sources)
            sheet.endOccurrence(source.windowID, source.dayKey, at);
    });
}

void ConfigStore::loadPause() {
    try {
        _pausedUntil = PauseState::load(_paths.pauseFile()).until;
    } catch (const std::exception&) {
        // None, or not readable as a pause: blocking is not paused.
        _pausedUntil.reset();
    }
    if (_pausedUntil && !(*_pausedUntil > _clock.now())) {
        _pausedUntil.reset();
        removeStalePause();
    }
}

Status ConfigStore::persistPause(std::optional<Moment> until) {
    if (!until) {
        // A pause file that cannot be removed would bring the pause back at a restart.
        if (::unlink(_paths.pauseFile().c_str()) != 0 && errno != ENOENT) return Status::fromErrno();
        return Status::success();
    }
    try {
        PauseState{*until}.write(_paths.pauseFile());
    } catch (const std::exception& error) {
        return Status::fromException(error);
    }
    return Status::success();
}

Status ConfigStore::pauseUntil(Moment until) {
    if (Status written = persistPause(until); !written.ok()) return written;
    _pausedUntil = until;
    return Status::success();
}

Status ConfigStore::clearPause() {
    if (Status removed = persistPause(std::nullopt); !removed.ok()) return removed;
    _pausedUntil.reset();
    return Status::success();
}

bool ConfigStore::expirePause(Moment now) {
    if (!_pausedUntil || *_pausedUntil > now) return false;
    _pausedUntil.reset();
    removeStalePause();
    return true;
}

void ConfigStore::removeStalePause() {
    // The pause is over whatever the file says; one left behind is dropped again at the next start.
    if (Status removed = persistPause(std::nullopt); !removed.ok())
        log("ERROR removing " + _paths.pauseFile().string() + ": " + removed.description());
}

}  // namespace vantry
