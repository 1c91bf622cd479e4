#pragma once

// What the system's resolver does with lookups of blocked sites, told from what any user can
// see: on Linux whether systemd-resolved listens and how many of the daemon's routing links
// exist; on macOS the resolver files route them. One line for `vantryctl status`. CMake builds
// the one definition that fits the target (ctl/linux/ or ctl/darwin/).

#include <string>

namespace vantry::ctl {

// With `captured` (every lookup of the machine passes the forwarder), a resolver that routes
// nothing still leaves no sub-domain unblocked, and the line says so.
std::string dnsRoutingText(bool captured);

}  // namespace vantry::ctl
