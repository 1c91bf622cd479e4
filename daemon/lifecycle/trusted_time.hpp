#pragma once

// The moment the schedule runs on. A sleeping machine moves the wall clock and the boot clock
// together; someone setting the clock moves only the wall clock. So the wall clock is believed while
// it advances with the boot clock, and once it was set the schedule keeps to the trusted time: the
// last believed moment carried on by the boot clock. The wall clock is believed again when it
// agrees with the trusted time, when the kernel reports it synchronised by a time service after
// the step, or at once for a small step (at most one an hour, so that small steps do not add up).
//
// The trusted time of a boot survives restarts of the daemon in a root-only record keyed by the
// boot id, so a step while the daemon was stopped is caught too. With no record of this boot (the
// first start after booting, or no readable boot id) the first look believes the wall clock: a
// step made before it cannot be told from a clock that was right, and a clock wrong since boot is
// put right by the time service (whose synchronisation is then believed) or by setting it back.
//
// `check` runs on the tick thread; `now` may be asked on any. Hands out trusted moments as a
// Clock, so the subsystems that take a Clock work on trusted time unchanged; sleeping is the wall
// clock's.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json_coding.hpp"
#include "core/moment.hpp"
#include "daemon/platform/boot_clock.hpp"
#include "daemon/platform/clock.hpp"

namespace vantry {

class TrustedTime final : public Clock {
  public:
    // The advances of the two clocks may part by a second plus 500 ppm of the time passed before it
    // counts as a step. Linux slews CLOCK_BOOTTIME together with the wall clock, so only steps part
    // them there; a boot clock that runs unslewed (macOS's continuous clock) drifts from the wall
    // clock by at most the 500 ppm NTP may slew; the second covers reading the two clocks one after
    // the other and a wall clock restored after a sleep from a clock that counts whole seconds.
    static constexpr double toleranceSeconds = 1.0;
    static constexpr double slewRate = 500e-6;
    // A time service correcting a few seconds after a sleep is believed at once.
    static constexpr double smallStepSeconds = 60;
    static constexpr double smallStepSpacingSeconds = 3600;

    // What one look at the clocks found since the look before (the first look of a run has no gaps).
    struct Check {
        double wallGap = 0;  // seconds the wall clock moved
        double bootGap = 0;  // seconds that really passed, a sleep included
        double step = 0;     // seconds the wall clock was set forward (negative: back); 0 when it was not
    };

    // The pair of readings that ties the trusted time to the boot clock, as kept on disk.
    struct Record {
        std::string bootID;
        double bootSeconds = 0;  // the boot clock's reading ...
        Moment wallClock{};      // ... and the wall clock's at the same instant (whole seconds)
        double offsetSeconds = 0;

        // Every key is required.
        static Record decode(const json::Json& value);
        json::Json encode() const;
        bool operator==(const Record&) const = default;
    };

    TrustedTime(Clock& wallClock, const BootClock& bootClock, std::filesystem::path recordFile);

    // Looks at both clocks and the kernel's synchronisation state: once per tick, before anything
    // reads the time. Logs a step and a return to the wall clock; never fails.
    Check check();

    // The wall clock moved by the offset the last check found.
    Moment now() const override;
    void sleep(Seconds duration) override;

    // Trusted time minus wall clock in seconds, or nothing while the wall clock is believed.
    std::optional<double> offset() const;

  private:
    struct Reading {
        Moment wall;
        double boot = 0;
    };

    // Reads the boot id, and the record when it is of this boot (the boot clock reading `boot` now):
    // its readings then, and its offset taken on.
    std::optional<Reading> start(double boot);
    void takeStep(double step, const Reading& reading, bool synchronised);
    void believeWallClock();
    void persist(const Reading& reading) const;

    Clock& _wallClock;
    const BootClock& _bootClock;
    std::filesystem::path _recordFile;
    std::string _bootID;
    std::optional<Reading> _last;
    // Trusted time minus wall clock, in seconds; read by `now` on any thread.
    std::atomic<double> _offset = 0;
    bool _lastSynchronised = false;
    // The kernel reported the clock unsynchronised at the look before the step or at one since.
    bool _unsynchronisedSinceStep = false;
    std::optional<double> _lastSmallStep;  // boot clock reading
};

}  // namespace vantry
