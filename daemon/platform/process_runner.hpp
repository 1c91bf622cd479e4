#pragma once

// Running helper programs and waiting for their exit status.
// A program that cannot be started throws std::system_error with the OS's description.

#include <string>
#include <vector>

namespace vantry {

struct ProgramCall {
    std::string path;
    std::vector<std::string> arguments;
    bool operator==(const ProgramCall&) const = default;
};

class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;
    // Runs the program with standard output and error sent to the null device; returns its exit status.
    virtual int run(const ProgramCall& call) = 0;
    // The programs that flush this system's DNS caches, in order (possibly none).
    virtual std::vector<ProgramCall> dnsFlushCalls() const = 0;
};

}  // namespace vantry
