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
#include "core/json_coding.hpp"
#include "core/stats_files.hpp"
#include "core/stats_retention.hpp"
#include "core/unicode_text.hpp"
#include "core/unique_fd.hpp"
#include "daemon/lifecycle/log.hpp"

namespace vantry {

namespace {

// Sub-directories planted in the statistics directory are removed this deep and no deeper.
constexpr int maxRemovalDepth = 32;

// Gives a file of the directory to `owner`, group 0, mode 0600 — through its
// descriptor, and only when it is a regular file with no other name: a link is
// never followed, and a hard link to a file elsewhere is left alone.
void handOver(int directory, const std::string& name, uid_t owner) {
    UniqueFd fd(::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) return;
    if (::fchmod(fd.get(), 0600) != 0) return;
    (void)::fchown(fd.get(), owner, 0);
}

// Removes an entry of the directory: a file or a link itself, or a directory with
// everything in it, reached only through descriptors opened without following links.
void removeEntry(int directory, const std::string& name, int depth) {
    if (::unlinkat(directory, name.c_str(), 0) == 0) return;
    if (errno != EISDIR && errno != EPERM) return;
    if (depth >= maxRemovalDepth) return;
    UniqueFd inner(::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner.valid()) return;
    if (const auto names = StatsFiles::entryNames(inner.get())) {
        for (const std::string& innerName : *names) removeEntry(inner.get(), innerName, depth + 1);
    }
    ::unlinkat(directory, name.c_str(), AT_REMOVEDIR);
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
    today = load(_calendar().dayKey(_clock.now()));
}

DailyStats StatsRecorder::load(const std::string& day) const {
    if (std::optional<DailyStats> stored = StatsFiles::readDay(_statsDir, day)) return std::move(*stored);
    // Missing, unreadable, undecodable or another day's: the next write replaces it.
    return DailyStats(day, _deviceID(), _clock.now());
}

void StatsRecorder::write(const DailyStats& stats) {
    std::error_code ignored;
    std::filesystem::create_directories(_statsDir, ignored);
    const std::optional<uid_t> owner = _consoleUID();
    try {
        const UniqueFd directory = StatsFiles::openDirectory(_statsDir);
        if (!directory.valid()) throw std::system_error(errno, std::generic_category(), _statsDir.string());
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
        // The directory through its descriptor, never through a name.
        (void)::fchmod(directory.get(), 0700);
        if (owner) (void)::fchown(directory.get(), *owner, 0);
    } catch (const std::system_error& error) {
        log("ERROR: could not write statistics: " + error.code().message());
    } catch (const std::exception& error) {
        log("ERROR: could not write statistics: " + std::string(error.what()));
    }
}

void StatsRecorder::rollIfNeeded(Moment at) {
    const std::string key = _calendar().dayKey(at);
    if (key == today.day) return;
    flush();
    today = load(key);
    dirty = false;
}

void StatsRecorder::flush() {
    if (!dirty) return;
    today.updatedAt = _clock.now();
    write(today);
    dirty = false;
}

void StatsRecorder::flushIfDirty(Moment now) {
    rollIfNeeded(now);
    if (dirty) flush();
    // Either way round: a clock set back by a year still prunes daily.
    if (!lastPrune || std::abs(secondsBetween(*lastPrune, now)) > pruneIntervalSeconds) {
        lastPrune = now;
        prune(now);
    }
}

void StatsRecorder::prune(Moment now) {
    const UniqueFd directory = StatsFiles::openDirectory(_statsDir);
    if (!directory.valid()) return;
    const std::optional<std::vector<std::string>> names = StatsFiles::entryNames(directory.get());
    if (!names) return;
    const std::optional<uid_t> owner = _consoleUID();
    const Calendar calendar = _calendar();
    for (const std::string& name : *names) {
        const std::optional<std::string> day = StatsRetention::dayKey(name);
        if (!day) continue;
        if (StatsRetention::isExpired(*day, now, calendar, StatsRetention::days)) {
            removeEntry(directory.get(), name, 0);
        } else if (owner) {
            handOver(directory.get(), name, *owner);
        }
    }
}

void StatsRecorder::recordBlockedQueries(const std::vector<DNSForwarder::BlockedQuery>& queries) {
    for (const DNSForwarder::BlockedQuery& query : queries) {
        std::optional<std::string> site = siteIndex.siteForHost(query.domain);
        if (!site) site = SiteIndex::displayName(query.domain);
        if (!dnsDeduper.shouldCount(*site, query.at)) continue;
        // A query blocked just before midnight and drained after it counts for its own day.
        rollIfNeeded(query.at);
        countOne(today.blockedConnections, *site);
        dirty = true;
    }
}

void StatsRecorder::recordAppTerminated(const BlockedApp& app, Moment at) {
    if (!appDeduper.shouldCount(lowercased(app.name), at)) return;
    rollIfNeeded(at);
    countOne(today.appsQuit, app.name);
    dirty = true;
}

void StatsRecorder::recordPhase(PhaseTimeAccumulator::Phase phase, Moment at) {
    const std::vector<PhaseTimeAccumulator::Span> spans = accumulator.note(phase, at, _calendar());
    for (const PhaseTimeAccumulator::Span& span : spans) {
        if (span.day == today.day) {
            addSeconds(today, span);
        } else {
            // Another day's share goes straight to that day's file.
            DailyStats other = load(span.day);
            addSeconds(other, span);
            write(other);
            rollIfNeeded(at);
        }
        dirty = true;
    }
}

void StatsRecorder::deleteAll() {
    const UniqueFd directory = StatsFiles::openDirectory(_statsDir);
    if (directory.valid()) {
        if (const auto names = StatsFiles::entryNames(directory.get())) {
            for (const std::string& name : *names) removeEntry(directory.get(), name, 0);
        }
    }
    const Moment now = _clock.now();
    today = DailyStats(_calendar().dayKey(now), _deviceID(), now);
    dnsDeduper = MinuteDeduper();
    appDeduper = MinuteDeduper();
    dirty = false;
    log("statistics deleted at the user's request");
}

DeviceIdentity::Source deviceIdentitySource(DeviceRegistry& registry) {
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
