#include "daemon/stats/stats_recorder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/checked_calendar.hpp"
#include "core/directory_entries.hpp"
#include "core/json_coding.hpp"
#include "core/stats_files.hpp"
#include "core/stats_retention.hpp"
#include "core/unicode_text.hpp"
#include "core/unique_fd.hpp"
#include "daemon/base/log.hpp"

namespace vantry {

namespace {

// Gives a file of the directory to `owner`, group 0, mode 0600 — through its
// descriptor, and only when it is a regular file with no other name: a link is
// never followed, and a hard link to a file elsewhere is left alone.
void handOver(int directory, const std::string& name, uid_t owner) {
    UniqueFd fd(::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) return;
    if (::fchmod(fd.get(), 0600) != 0) return;
    // A file that cannot be handed over stays root's until the next write hands it over.
    if (::fchown(fd.get(), owner, 0) != 0) return;
}

void addSeconds(DailyStats& stats, const PhaseTimeAccumulator::Span& span) {
    switch (span.phase) {
        case PhaseTimeAccumulator::Phase::focus:
            stats.focusSeconds = clampedSum(stats.focusSeconds, span.seconds);
            break;
        case PhaseTimeAccumulator::Phase::onBreak:
            stats.breakSeconds = clampedSum(stats.breakSeconds, span.seconds);
            break;
        case PhaseTimeAccumulator::Phase::paused:
            stats.pausedSeconds = clampedSum(stats.pausedSeconds, span.seconds);
            break;
    }
}

void countOne(DailyStats::Counts& counts, const std::string& key) {
    // A key not seen before is inserted with 0, so its first count makes it 1.
    counts[key] = clampedSum(counts[key], 1);
}

}  // namespace

StatsRecorder::StatsRecorder(const VantryPaths& paths, Clock& clock, std::function<Calendar()> calendar,
                             std::function<std::optional<uid_t>()> consoleUID,
                             std::function<std::string()> deviceID)
    : _statsDir(paths.statsDir()),
      _clock(clock),
      _calendar(std::move(calendar)),
      _consoleUID(std::move(consoleUID)),
      _deviceID(std::move(deviceID)) {
    // The constructor's parameters have been moved from by now, so the members are called instead.
    _today = load(_calendar().dayKey(_clock.now()));
}

DailyStats StatsRecorder::load(const std::string& day) const {
    if (std::optional<DailyStats> stored = StatsFiles::readDay(_statsDir, day)) return std::move(*stored);
    // Missing, unreadable, undecodable or another day's: the next write replaces it.
    return DailyStats(day, _deviceID(), _clock.now());
}

bool StatsRecorder::write(const DailyStats& stats) {
    std::error_code ignored;
    std::filesystem::create_directories(_statsDir, ignored);
    const std::optional<uid_t> owner = _consoleUID();
    try {
        const UniqueFd directory = DirectoryEntries::open(_statsDir);
        if (!directory.valid()) throw std::system_error(errno, std::generic_category(), _statsDir.string());
        // The directory through its descriptor, never through a name; its owner and mode
        // before the day's file is in it, so that whoever finds the file finds them too.
        // A mode that cannot be set leaves the directory as it is; the day's file gets its own.
        (void)::fchmod(directory.get(), 0700);
        // Root's when it cannot be handed over: the day's file is written all the same.
        if (owner && ::fchown(directory.get(), *owner, 0) != 0) {
        }
        const std::string content = json::encode(stats.encode());
        const std::filesystem::path file = _statsDir / StatsFiles::fileName(stats.day);
        // The file gets its owner and mode before it has a name another process could
        // use. Should the owner change fail, the file is written as root's all the same.
        FileAttributes attributes;
        attributes.mode = 0600;
        try {
            if (owner) {
                attributes.owner = *owner;
                attributes.group = 0;
            }
            writeFileAtomically(file, content, attributes);
        } catch (const std::system_error&) {
            if (!owner) throw;
            attributes.owner.reset();
            attributes.group.reset();
            writeFileAtomically(file, content, attributes);
        }
        return true;
    } catch (const std::system_error& error) {
        log("ERROR: could not write statistics: " + error.code().message());
    } catch (const std::exception& error) {
        log("ERROR: could not write statistics: " + std::string(error.what()));
    }
    return false;
}

// An unsaved record leaves `_unsavedDays` here, so the caller then holds the only copy of its
// latest counts and must either pass it to `keep` or make it `_today`.
DailyStats StatsRecorder::record(const std::string& day) {
    const auto unsaved = _unsavedDays.find(day);
    if (unsaved == _unsavedDays.end()) return load(day);
    DailyStats kept = std::move(unsaved->second);
    _unsavedDays.erase(unsaved);
    return kept;
}

void StatsRecorder::keep(DailyStats stats) {
    if (!write(stats)) _unsavedDays.insert_or_assign(stats.day, std::move(stats));
}

// Keys are compared for difference, not order, so this also moves backwards. If `_today` is
// already Tuesday and a query from 23:59 on Monday arrives, Monday's record becomes `_today`
// again, and the next event or heartbeat on Tuesday moves forward once more.
void StatsRecorder::rollIfNeeded(Moment at) {
    const std::string key = _calendar().dayKey(at);
    if (key == _today.day) return;
    flush();
    // A day whose last write failed is kept in memory until a write succeeds.
    if (_dirty) _unsavedDays.insert_or_assign(_today.day, std::move(_today));
    // Must come before `record`, which erases the entry: checked afterwards, the flag would be
    // false and counts that never reached the disk would be taken for saved.
    _dirty = _unsavedDays.contains(key);
    _today = record(key);
}

void StatsRecorder::flush() {
    if (_dirty) {
        _today.updatedAt = _clock.now();
        if (write(_today)) _dirty = false;
    }
    // A day that fails to write stays in the map and does not keep the later ones from being
    // tried.
    for (auto day = _unsavedDays.begin(); day != _unsavedDays.end();) {
        day = write(day->second) ? _unsavedDays.erase(day) : std::next(day);
    }
}

void StatsRecorder::flushIfDirty(Moment now) {
    rollIfNeeded(now);
    // Needed even when nothing was counted today, since it also retries the days in
    // `_unsavedDays`.
    flush();
    // Either way round: a clock set back by a year still prunes daily.
    if (!_lastPrune || std::abs(secondsBetween(*_lastPrune, now)) > pruneIntervalSeconds) {
        // Set before pruning, so a prune that cannot open or list the directory also waits for the
        // next interval.
        _lastPrune = now;
        prune(now);
    }
}

void StatsRecorder::prune(Moment now) {
    const UniqueFd directory = DirectoryEntries::open(_statsDir);
    if (!directory.valid()) return;
    const std::optional<std::vector<std::string>> names = DirectoryEntries::names(directory.get());
    if (!names) return;
    const std::optional<uid_t> owner = _consoleUID();
    const Calendar calendar = _calendar();
    for (const std::string& name : *names) {
        const std::optional<std::string> day = StatsRetention::dayKey(name);
        // Entries whose names give no day key are neither deleted nor handed over.
        if (!day) continue;
        if (StatsRetention::isExpired(*day, now, calendar, StatsRetention::days)) {
            DirectoryEntries::removeTree(directory.get(), name);
        } else if (owner) {
            // Kept files go to whoever is the console user now, including those written as root's
            // while there was none.
            handOver(directory.get(), name, *owner);
        }
    }
}

void StatsRecorder::recordBlockedQueries(const std::vector<BlockedQuery>& queries) {
    for (const BlockedQuery& query : queries) {
        std::optional<std::string> site = _siteIndex.siteForHost(query.domain);
        // A domain that belongs to no known site is counted under a name derived from the domain
        // itself.
        if (!site) site = SiteIndex::displayName(query.domain);
        if (!_dnsDeduper.shouldCount(*site, query.at)) continue;
        // A query blocked just before midnight and drained after it counts for its own day.
        rollIfNeeded(query.at);
        // The limit turns away only new sites: with 9999 held one more is added, and with 10000
        // held those already present still rise.
        if (_today.blockedConnections.size() >= maxBlockedSites && !_today.blockedConnections.contains(*site))
            continue;
        countOne(_today.blockedConnections, *site);
        _dirty = true;
    }
}

void StatsRecorder::recordAppTerminated(const BlockedApp& app, Moment at) {
    if (!_appDeduper.shouldCount(lowercased(app.name), at)) return;
    rollIfNeeded(at);
    countOne(_today.appsQuit, app.name);
    _dirty = true;
}

void StatsRecorder::recordPhase(PhaseTimeAccumulator::Phase phase, Moment at) {
    const std::vector<PhaseTimeAccumulator::Span> spans = _accumulator.note(phase, at, _calendar());
    for (const PhaseTimeAccumulator::Span& span : spans) {
        // Take spans of 4 s on Monday and 6 s on Tuesday while `_today` is Monday. The 4 s go into
        // `_today`; the 6 s are added to Tuesday's record and written by `keep`; the roll-over
        // then writes Monday and loads Tuesday with its 6 s.
        if (span.day == _today.day) {
            addSeconds(_today, span);
        } else {
            // Another day's share goes straight to that day's file.
            DailyStats other = record(span.day);
            addSeconds(other, span);
            // Must precede the roll-over, which may load this very day from disk or
            // `_unsavedDays`; rolled first, `_today` would miss the span and later overwrite the
            // file without it.
            keep(std::move(other));
            rollIfNeeded(at);
        }
        _dirty = true;
    }
}

void StatsRecorder::restartPhaseTiming() { _accumulator.reset(); }

void StatsRecorder::count(Moment at, const std::function<void(DailyStats&)>& raise) {
    // Rolls first so that the count lands in the record of the day it happened on.
    rollIfNeeded(at);
    raise(_today);
    _dirty = true;
}

void StatsRecorder::recordAllowanceSpent(const std::string& name, int64_t seconds, const std::string& dayKey,
                                         Moment now) {
    // A zero would otherwise still create an entry for the name.
    if (seconds <= 0) return;
    const auto raise = [&](DailyStats& day) {
        day.allowanceSeconds[name] = clampedSum(day.allowanceSeconds[name], seconds);
    };
    // Rolling first settles where the record of `dayKey` is. For an opening from 23:50 on Monday
    // to 00:10 on Tuesday, Tuesday becomes `_today`, and Monday's record is fetched, raised and
    // written at once.
    rollIfNeeded(now);
    if (dayKey == _today.day) {
        raise(_today);
        _dirty = true;
        return;
    }
    DailyStats day = record(dayKey);
    raise(day);
    day.updatedAt = now;
    keep(std::move(day));
}

void StatsRecorder::countPause(Moment at) {
    count(at, [](DailyStats& day) { day.pauses = clampedSum(day.pauses, 1); });
}

void StatsRecorder::countPostponement(Moment at, int64_t minutes) {
    // Postponing by 15 and then by 30 minutes gives 2 postponements and 45 minutes.
    count(at, [minutes](DailyStats& day) {
        day.postponements = clampedSum(day.postponements, 1);
        day.postponedMinutes = clampedSum(day.postponedMinutes, minutes);
    });
}

void StatsRecorder::countBreakEndedEarly(Moment at) {
    count(at, [](DailyStats& day) { day.breaksEndedEarly = clampedSum(day.breaksEndedEarly, 1); });
}

// Counts already made keep the names they were stored under.
void StatsRecorder::useSites(SiteIndex sites) { _siteIndex = std::move(sites); }

// Removes entries of any name, not just day files. The records in memory are reset even when the
// directory cannot be opened.
void StatsRecorder::deleteAll() {
    const UniqueFd directory = DirectoryEntries::open(_statsDir);
    if (directory.valid()) {
        if (const auto names = DirectoryEntries::names(directory.get())) {
            for (const std::string& name : *names) DirectoryEntries::removeTree(directory.get(), name);
        }
    }
    const Moment now = _clock.now();
    _today = DailyStats(_calendar().dayKey(now), _deviceID(), now);
    // Left in place, these records would be written back by the next flush and bring deleted days
    // back.
    _unsavedDays.clear();
    _dnsDeduper = MinuteDeduper();
    _appDeduper = MinuteDeduper();
    // The fresh record is empty, so no file appears until something is counted. The phase
    // accumulator is not reset, so time since its last call is still credited afterwards.
    _dirty = false;
    log("statistics deleted at the user's request");
}

DeviceIdentity::Source deviceIdentitySource(DeviceRegistry& registry) {
    // The hardware identifier is read right away, the fallback only when its function is called.
    // Both functions hold the registry by reference, so it must outlive the returned source.
    return DeviceIdentity::Source{
        .hardwareIdentifier = registry.hardwareIdentifier(),
        .storedFallback = [&registry] { return registry.storedFallbackIdentifier(); },
        .storeFallback =
            [&registry](const std::string& identifier) {
                return registry.storeFallbackIdentifier(identifier);
            },
    };
}

}  // namespace vantry
