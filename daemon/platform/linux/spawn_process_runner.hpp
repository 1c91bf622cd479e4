#pragma once

#include "daemon/platform/process_runner.hpp"

namespace vantry {

// Runs programs with posix_spawn, with no signal blocked and every signal at its
// default action whatever the daemon's own mask. The DNS caches are flushed with
// `resolvectl flush-caches` where that program exists, and not at all elsewhere.
class SpawnProcessRunner final : public ProcessRunner {
  public:
    int run(const ProgramCall& call) override;
    std::vector<ProgramCall> dnsFlushCalls() const override;
};

}  // namespace vantry
