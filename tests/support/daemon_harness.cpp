#include "support/daemon_harness.hpp"

#include <gtest/gtest.h>

namespace vantry::testing {

DaemonHarness::DaemonHarness(DaemonSettings settings)
    : parts(root.paths(), fakes.platform(), std::move(settings)), daemon(parts) {}

void DaemonHarness::configure(StoredConfig config) {
    const Status stored = parts.store.replaceConfig(std::move(config));
    EXPECT_TRUE(stored.ok()) << stored.description();
}

}  // namespace vantry::testing
