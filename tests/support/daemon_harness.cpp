#include "support/daemon_harness.hpp"

#include <gtest/gtest.h>

namespace vantry::testing {

Moment harnessDay(int hour, int minute, int second) {
    return Calendar::named("America/New_York").moment(2025, 3, 4, hour, minute, second);
}

DaemonHarness::DaemonHarness(DaemonSettings settings)
    : parts(root.paths(), fakes.platform(), std::move(settings)), daemon(parts) {}

void DaemonHarness::configure(StoredConfig config) {
    const Status stored = parts.store.replaceConfig(std::move(config));
    EXPECT_TRUE(stored.ok()) << stored.description();
}

}  // namespace vantry::testing
