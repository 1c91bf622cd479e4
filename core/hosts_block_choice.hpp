#pragma once

// Which blocked names the hosts block carries. Most programs' resolvers (glibc's
// files source) read the hosts file from top to bottom on every lookup, so every
// line in it slows every lookup on the machine; a list of a hundred thousand
// sites made each one tens of milliseconds slower. A name whose lookups, and its
// sub-domains', already reach the forwarder through the system's resolver (the
// domain routing) gets the forwarder's answer anyway and needs no line; every
// other name keeps its line, since the hosts file is then all that blocks it.
// While the machine's DNS is captured, every lookup that passes the hosts file
// reaches the forwarder: a short block is kept as it is, a second line of defence
// that costs nothing to speak of, and a long one is left out whole, since its lines
// would slow every lookup and the capture blocks the names anyway.

#include <cstddef>
#include <span>
#include <string>

#include "core/enforcement.hpp"

namespace vantry::HostsBlockChoice {

// The most names the hosts block carries while DNS is captured: about a thousand
// lines, a fraction of a millisecond of every lookup.
inline constexpr size_t capturedLimit = 500;

// The names of `blocked`, in their order, that no domain of `routed` covers (the
// domain itself or a sub-domain of it); none when `captured` and they are more than
// `capturedLimit`. `blocked` itself, shared, when it is kept whole.
DomainList names(const DomainList& blocked, std::span<const std::string> routed, bool captured = false);

}  // namespace vantry::HostsBlockChoice
