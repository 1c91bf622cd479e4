#pragma once

// The running processes and sending them signals.
// Processes that cannot be read are left out; a signal that cannot be sent returns false.

#include <sys/types.h>

#include <string>
#include <vector>

namespace vantry {

struct RunningProcess {
    pid_t pid = 0;
    std::string executablePath;
    // Its place among the others; 0 where it could not be read.
    pid_t parent = 0;
    pid_t session = 0;  // the id of its session's leader
    int terminal = 0;   // the device number of its controlling terminal; 0 for none
    bool operator==(const RunningProcess&) const = default;
};

class ProcessTable {
  public:
    virtual ~ProcessTable() = default;
    // Every process with a readable executable path, except ids 0 and 1, with its parent,
    // session and terminal where those can be read.
    virtual std::vector<RunningProcess> list() const = 0;
    virtual bool sendSignal(pid_t pid, int signal) = 0;
};

}  // namespace vantry
