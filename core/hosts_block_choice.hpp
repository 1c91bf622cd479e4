#pragma once

// Which blocked names the hosts block carries. Most programs' resolvers (glibc's
// files source) read the hosts file from top to bottom on every lookup, so every
// line in it slows every lookup on the machine; a list of a hundred thousand
// sites made each one tens of milliseconds slower. A name whose lookups, and its
// sub-domains', already reach the forwarder through the system's resolver (the
// domain routing) gets the forwarder's answer anyway and needs no line; every
// other name keeps its line, since the hosts file is then all that blocks it.

#include <span>
#include <string>

#include "core/enforcement.hpp"

namespace vantry::HostsBlockChoice {

// The names of `blocked`, in their order, that no domain of `routed` covers (the
// domain itself or a sub-domain of it). `blocked` itself, shared, when `routed`
// covers none of them.
DomainList names(const DomainList& blocked, std::span<const std::string> routed);

}  // namespace vantry::HostsBlockChoice
