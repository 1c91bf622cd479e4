// The daemon's side of its configuration files: directories, config.json with
// its backup and recovery, the password record in secret.json, the overrides and
// the pause.

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "core/atomic_file.hpp"
#include "core/pause_state.hpp"
#include "core/secret_store.hpp"
#include "core/site_index.hpp"
#include "daemon/lifecycle/daemon.hpp"
#include "daemon/lifecycle/log.hpp"
#include "daemon/stats/stats_recorder.hpp"

namespace vantry {

namespace {
constexpr gid_t adminGroup = 80;
}  // namespace

void Daemon::makeDirectory(const std::filesystem::path& location, mode_t mode) {
    std::error_code ignored;
    std::filesystem::create_directories(location, ignored);
    // Modes are restored at every start, whether the directory is new or not. A
    // link planted at the name is never followed.
    struct stat status {};
    if (::lstat(location.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) ::chmod(location.c_str(), mode);
}

void Daemon::ensureDirectories() {
    makeDirectory(_paths.supportDir(), 0755);
    makeDirectory(_paths.inboxDir(), 01733);
    makeDirectory(_paths.outboxDir(), 0755);
    makeDirectory(_paths.logDir(), 0755);
    makeDirectory(_paths.statsDir(), 0700);
    const std::string logFile = _paths.logFile().string();
    if (::lchown(logFile.c_str(), 0, adminGroup) == 0) {
        struct stat status {};
        if (::lstat(logFile.c_str(), &status) == 0 && S_ISREG(status.st_mode)) ::chmod(logFile.c_str(), 0640);
    }
}

void Daemon::rebuildSiteIndex() { stats->siteIndex = SiteIndex(config); }

void Daemon::loadConfigWithRecovery() {
    try {
        StoredConfig loaded = StoredConfig::load(_paths.configFile());
        const bool hashInConfig = loaded.password.has_value();
        if (std::optional<PasswordRecord> secret = SecretStore::load(_paths.secretFile())) {
            loaded.password = std::move(secret);
        }
        config = std::move(loaded);
        lastConfigModification = modificationDate(_paths.configFile());
        if (hashInConfig) {
            log("migrating the password hash out of config.json into secret.json");
            persistConfig();
        } else {
            writeBackup();
        }
    } catch (const std::exception&) {
        try {
            config = StoredConfig::decode(json::parseFile(_paths.backupFile()));
            log("config.json missing or corrupt \u2014 restored from backup");
            persistConfig();
        } catch (const std::exception&) {
            config = StoredConfig::empty();
            log("no configuration found \u2014 waiting for setup");
        }
    }
    rebuildSiteIndex();
}

void Daemon::reloadConfigIfChanged() {
    const std::optional<Moment> current = modificationDate(_paths.configFile());
    if (current == lastConfigModification) return;
    loadConfigWithRecovery();
}

std::optional<Moment> Daemon::modificationDate(const std::filesystem::path& location) const {
    struct stat status {};
    if (::stat(location.c_str(), &status) != 0) return std::nullopt;
    return momentFromTimespec(status.st_mtim);
}

void Daemon::persistConfig() {
    rebuildSiteIndex();
    try {
        if (config.password) SecretStore::write(*config.password, _paths.secretFile());
        writeFileAtomically(_paths.configFile(), json::encode(config.publicCopy().encode()), {.mode = 0644});
    } catch (const std::system_error& error) {
        log("ERROR writing config: " + error.code().message());
        return;
    } catch (const std::exception& error) {
        log("ERROR writing config: " + std::string(error.what()));
        return;
    }
    lastConfigModification = modificationDate(_paths.configFile());
    writeBackup();
}

void Daemon::writeBackup() {
    try {
        // Holds the password hash: created owner-only, never readable by others.
        writeFileAtomically(_paths.backupFile(), json::encode(config.encode()), {.mode = 0600});
    } catch (const std::exception&) {
    }
}

void Daemon::loadOverrides() {
    try {
        overrides = OverrideSheet::load(_paths.overridesFile());
    } catch (const std::exception&) {
        overrides = OverrideSheet{};
    }
    const OverrideSheet before = overrides;
    overrides.prune(now(), calendar());
    if (overrides != before) persistOverrides();
}

void Daemon::loadPause() {
    try {
        pausedUntil = PauseState::load(_paths.pauseFile()).until;
    } catch (const std::exception&) {
        pausedUntil.reset();
    }
    if (pausedUntil && !(*pausedUntil > now())) {
        pausedUntil.reset();
        persistPause();
    }
}

void Daemon::persistOverrides() {
    try {
        overrides.write(_paths.overridesFile());
    } catch (const std::system_error& error) {
        log("ERROR writing overrides: " + error.code().message());
    } catch (const std::exception& error) {
        log("ERROR writing overrides: " + std::string(error.what()));
    }
}

void Daemon::persistPause() {
    if (!pausedUntil) {
        std::error_code ignored;
        std::filesystem::remove(_paths.pauseFile(), ignored);
        return;
    }
    try {
        PauseState{*pausedUntil}.write(_paths.pauseFile());
    } catch (const std::exception&) {
    }
}

}  // namespace vantry
