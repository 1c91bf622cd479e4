#pragma once

// Flushing the system's DNS caches after the hosts file, the resolver files or a
// system resolver changed: the platform's flush programs, run one after another.
// Never fails: a program that cannot start is logged and the others still run.

#include "daemon/platform/process_runner.hpp"

namespace vantry {

class CacheFlusher {
  public:
    explicit CacheFlusher(ProcessRunner& runner);

    void flush();
    // The program's exit status, or -1 when it could not be started (logged).
    int runProcess(const ProgramCall& call);

  private:
    ProcessRunner& _runner;
};

}  // namespace vantry
