/*
 * Keeps one offset, in seconds, which `now` adds to the wall clock. Each `check` takes a pair of
 * wall and boot readings and compares how far both moved since the previous pair. `takeStep`
 * handles a difference beyond the tolerance, and `believeWallClock` brings the offset back to
 * zero. `start` seeds the first comparison from the record on disk, and `persist` rewrites that
 * record when something changed. The offset is atomic because `now` reads it from other threads;
 * the other members that change belong to the thread that calls `check`.
 */
#include "daemon/lifecycle/trusted_time.hpp"

#include <cmath>
#include <system_error>

#include "core/atomic_file.hpp"
#include "daemon/base/log.hpp"

namespace vantry {

namespace {

// The sign is dropped because callers put the direction into words: -3599.6 gives "3600 s".
std::string secondsText(double seconds) { return std::to_string(std::llround(std::abs(seconds))) + " s"; }

// "wall clock stepped forward by 3600 s"
std::string stepText(double step) {
    return std::string("wall clock stepped ") + (step > 0 ? "forward" : "back") + " by " + secondsText(step);
}

}  // namespace

TrustedTime::Record TrustedTime::Record::decode(const json::Json& value) {
    json::requireObject(value);
    Record record;
    record.bootID = json::required<std::string>(value, "bootID");
    record.bootSeconds = json::required<double>(value, "bootSeconds");
    record.wallClock = json::required<Moment>(value, "wallClock");
    record.offsetSeconds = json::required<double>(value, "offsetSeconds");
    return record;
}

json::Json TrustedTime::Record::encode() const {
    json::Json object = json::Json::object();
    object["bootID"] = bootID;
    object["bootSeconds"] = bootSeconds;
    object["wallClock"] = json::fromMoment(wallClock);
    object["offsetSeconds"] = offsetSeconds;
    return object;
}

TrustedTime::TrustedTime(Clock& wallClock, const BootClock& bootClock, std::filesystem::path recordFile)
    : _wallClock(wallClock), _bootClock(bootClock), _recordFile(std::move(recordFile)) {}

// Relaxed order is enough: the offset is a single value and no other data is published through it.
Moment TrustedTime::now() const { return adding(_wallClock.now(), _offset.load(std::memory_order_relaxed)); }

void TrustedTime::sleep(Seconds duration) { _wallClock.sleep(duration); }

std::optional<double> TrustedTime::offset() const {
    const double offset = _offset.load(std::memory_order_relaxed);
    // The exact comparison holds because `believeWallClock` stores a literal 0 and not a computed
    // remainder.
    if (offset == 0) return std::nullopt;
    return offset;
}

TrustedTime::Check TrustedTime::check() {
    const Reading reading{_wallClock.now(), _bootClock.sinceBoot().count()};
    const bool synchronised = _bootClock.wallClockSynchronised();
    Check result;
    const bool first = !_last;
    bool changed = false;
    if (first) {
        _lastSynchronised = synchronised;
        const std::optional<Reading> recorded = start(reading.boot);
        // Without a usable record the reading is compared with itself, so both gaps and the step
        // are 0, and `changed` makes sure a first record gets written.
        _last = recorded.value_or(reading);
        changed = !recorded;
    }
    const double wallGap = secondsBetween(_last->wall, reading.wall);
    const double bootGap = reading.boot - _last->boot;
    // The first look of a run compares with the record: a step while stopped, but no resume.
    if (!first) result = {wallGap, bootGap};
    // If the wall clock moved 3630 s while the boot clock moved 30 s, the step is 3600 s, far
    // beyond the 1.015 s allowed for that gap.
    const double step = wallGap - bootGap;
    if (std::abs(step) > toleranceSeconds + slewRate * std::abs(bootGap)) {
        result.step = step;
        takeStep(step, reading, synchronised);
        changed = true;
    } else if (const double offset = _offset; offset != 0) {
        // Synchronisation counts only after an unsynchronised report. A kernel that has said
        // "synchronised" all along says nothing about the step, and believing it would accept a
        // clock set by hand.
        if (!synchronised) {
            _unsynchronisedSinceStep = true;
        } else if (_unsynchronisedSinceStep) {
            log("kernel reports the wall clock synchronised \u2014 the schedule follows the wall clock, " +
                secondsText(offset) + (offset < 0 ? " ahead of" : " behind") + " the trusted time");
            believeWallClock();
            changed = true;
        }
    }
    _last = reading;
    // Stored only after `takeStep`, which needs the synchronisation state from the look before the
    // step.
    _lastSynchronised = synchronised;
    if (changed) persist(reading);
    return result;
}

std::optional<TrustedTime::Reading> TrustedTime::start(double boot) {
    _bootID = _bootClock.bootID();
    // Without a boot id no record can be matched to this boot, so the file is neither read here
    // nor written by `persist`.
    if (_bootID.empty()) return std::nullopt;
    try {
        const Record record = Record::decode(json::parseFile(_recordFile));
        // Within one boot the boot clock only grows; a smaller reading is another boot's.
        if (record.bootID != _bootID || record.bootSeconds > boot) return std::nullopt;
        _offset = record.offsetSeconds;
        return Reading{record.wallClock, record.bootSeconds};
    } catch (const std::system_error& error) {
        // A missing file is the ordinary first start and is not logged; other read errors are.
        if (error.code() != std::errc::no_such_file_or_directory) {
            log("trusted time record unreadable (" + std::string(error.what()) +
                ") \u2014 starting from the wall clock");
        }
    } catch (const json::DecodeError& error) {
        log("trusted time record unreadable (" + std::string(error.what()) +
            ") \u2014 starting from the wall clock");
    }
    return std::nullopt;
}

void TrustedTime::takeStep(double step, const Reading& reading, bool synchronised) {
    const bool smallStepDue = !_lastSmallStep || reading.boot - *_lastSmallStep >= smallStepSpacingSeconds;
    // A small step is let through only while no offset is held; otherwise it is folded into the
    // offset like a large one.
    if (_offset == 0 && std::abs(step) <= smallStepSeconds && smallStepDue) {
        _lastSmallStep = reading.boot;
        log(stepText(step) + " \u2014 a small step, the schedule follows the wall clock");
        return;
    }
    // A step of +3600 from offset 0 gives -3600, so `now` runs on without a jump. Setting the
    // clock back by 3600 then returns the offset to 0.
    const double offset = _offset - step;
    _offset = offset;
    _unsynchronisedSinceStep = _unsynchronisedSinceStep || !_lastSynchronised || !synchronised;
    if (std::abs(offset) <= toleranceSeconds) {
        log(stepText(step) +
            " and agrees with the trusted time again \u2014 the schedule follows the wall clock");
        believeWallClock();
    } else if (synchronised && _unsynchronisedSinceStep) {
        log(stepText(step) +
            " and the kernel reports it synchronised \u2014 the schedule follows the wall clock");
        believeWallClock();
    } else {
        log(stepText(step) + " \u2014 the schedule keeps the trusted time, " + secondsText(offset) +
            (offset < 0 ? " behind" : " ahead of") + " the wall clock");
    }
}

void TrustedTime::believeWallClock() {
    _offset = 0;
    _unsynchronisedSinceStep = false;
}

void TrustedTime::persist(const Reading& reading) const {
    if (_bootID.empty()) return;
    // Dates are kept in whole seconds: the boot clock's reading moves back by the dropped fraction.
    Record record;
    record.bootID = _bootID;
    record.wallClock = std::chrono::floor<std::chrono::seconds>(reading.wall);
    // A wall reading of 12:00:00.7 at boot second 500.7 is stored as 12:00:00 and 500.0, so the
    // pair still describes one instant and a restart sees no false step.
    record.bootSeconds = reading.boot - secondsBetween(record.wallClock, reading.wall);
    record.offsetSeconds = _offset;
    try {
        writeFileAtomically(_recordFile, json::encode(record.encode()), {.mode = 0600});
    } catch (const std::system_error& error) {
        // A failed write is only logged. The offset in memory stays in force, and the next attempt
        // comes with the next change.
        log("ERROR: could not write the trusted time: " + std::string(error.what()));
    }
}

}  // namespace vantry
