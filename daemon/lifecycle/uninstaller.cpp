#include "daemon/lifecycle/uninstaller.hpp"

#include <unistd.h>

#include <string>
#include <vector>

#include "core/directory_entries.hpp"
#include "core/uninstall_request.hpp"
#include "daemon/base/log.hpp"
#include "daemon/enforcement/enforcer.hpp"
#include "daemon/stats/stats_recorder.hpp"

namespace vantry {

Uninstaller::Uninstaller(const VantryPaths& paths, Clock& clock, Enforcer& enforcer, StatsRecorder& stats)
    : _paths(paths), _clock(clock), _enforcer(enforcer), _stats(stats) {}

void Uninstaller::perform(bool purge) {
    // The answer is already in the outbox; give the companion a moment to read it.
    _clock.sleep(Seconds(waitBeforeRemoving));
    remove(purge);
}

std::optional<bool> Uninstaller::interrupted() const {
    try {
        return UninstallRequest::load(_paths.uninstallRequestFile()).purge;
    } catch (const std::exception&) {
        // None, or not one of ours: it is written whole or not at all.
        return std::nullopt;
    }
}

void Uninstaller::finishInterrupted(bool purge) {
    log("uninstall interrupted by a stop \u2014 completing");
    remove(purge);
}

void Uninstaller::remove(bool purge) {
    log("uninstalling: lifting the block");
    _enforcer.tearDown();

    log("uninstalling: removing legacy files");
    ::unlink(_paths.legacyDaemonBinary().c_str());
    ::unlink(_paths.legacyLaunchDaemonPlist().c_str());

    const std::string request = _paths.uninstallRequestFile().filename().string();
    if (purge) {
        // Counts not yet on disk would otherwise be written back by the flush at
        // shutdown, recreating the statistics the purge removes. Writing them now
        // lets the purge take them along.
        _stats.flush();
        DirectoryEntries::removeEntries(_paths.supportDir(), request);
        if (_paths.runtimeDir() != _paths.supportDir()) DirectoryEntries::removeTree(_paths.runtimeDir());
        log("uninstalling: configuration purged");
        DirectoryEntries::removeTree(_paths.logDir());
    } else {
        ::unlink(_paths.stateFile().c_str());
        ::unlink(_paths.setupTokenFile().c_str());
        log("uninstalling: configuration kept in " + _paths.supportDir().string());
    }
    // Last: until here, a start finishes what a stop cut short.
    ::unlink(_paths.uninstallRequestFile().c_str());

    _dormantUntil = adding(_clock.now(), dormancySeconds);
    log("uninstalling: waiting for the app to unregister the service");
}

Uninstaller::Dormancy Uninstaller::dormancy(Moment now) {
    if (!_dormantUntil) return Dormancy::awake;
    if (now < *_dormantUntil) return Dormancy::dormant;
    _dormantUntil.reset();
    log("the app did not unregister the service after the uninstall; resuming");
    return Dormancy::ended;
}

}  // namespace vantry
