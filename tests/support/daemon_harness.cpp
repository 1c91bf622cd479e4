#include "support/daemon_harness.hpp"

#include <gtest/gtest.h>

#include "core/password_hasher.hpp"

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

StoredConfig DaemonHarness::blockingWithLunch(std::vector<std::string> sites) {
    StoredConfig config = StoredConfig::empty();
    config.password = PasswordHasher::makeRecord("correct horse", 1000);
    config.blocklist = std::move(sites);
    BreakWindow lunch;
    lunch.name = "Lunch";
    lunch.start = "12:00";
    lunch.end = "12:30";
    config.breaks = {lunch};
    return config;
}

}  // namespace vantry::testing
