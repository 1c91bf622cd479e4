#pragma once

// A daemon over a temporary root and the fake platform: the same subsystems the
// composition root builds for the real one, driven tick by tick with a fake clock.

#include <string>
#include <vector>

#include "daemon/lifecycle/daemon.hpp"
#include "daemon/lifecycle/subsystems.hpp"
#include "support/fake_platform.hpp"
#include "support/temp_root.hpp"

namespace vantry::testing {

// A moment of the day the fake clock starts on (2025-03-04) in the harness's zone, New York.
Moment harnessDay(int hour, int minute, int second = 0);

struct DaemonHarness {
    // Port 0 keeps the forwarder off the machine's port 53; New York makes schedules reproducible.
    explicit DaemonHarness(DaemonSettings settings = {"127.0.0.1", 0, "America/New_York"});

    // Stores the configuration as a command would, and fails the test when it cannot.
    void configure(StoredConfig config);
    // A configuration with a password ("correct horse"), `sites` blocked and a break
    // "Lunch" from 12:00 to 12:30.
    static StoredConfig blockingWithLunch(std::vector<std::string> sites);

    TempRoot root;
    FakePlatform fakes;
    Subsystems parts;
    Daemon daemon;
};

}  // namespace vantry::testing
