#pragma once

// The group allowed to read the system's logs, which the daemon's log file is given.
// Never fails: root's group when the system has no such group.

#include <sys/types.h>

namespace vantry {

gid_t systemLogGroup();

}  // namespace vantry
