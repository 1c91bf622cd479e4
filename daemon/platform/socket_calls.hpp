#pragma once

// Socket calls each system spells its own way: sockets and accepted connections that are not inherited
// across exec, and tying a socket to one network interface. Failures are an invalid descriptor or false,
// errno set.

#include <cstdint>

#include "core/unique_fd.hpp"

namespace vantry {

// A new socket of `family` and `type` (SOCK_DGRAM, SOCK_STREAM), closed on exec,
// and non-blocking when asked.
UniqueFd openSocket(int family, int type, bool nonBlocking = false);

// The next connection waiting on `listener`, non-blocking and closed on exec.
// Blocks while none is waiting (unless the listener is non-blocking).
UniqueFd acceptConnection(int listener);

// Makes traffic of the socket (of `family`) leave through the interface with
// `interfaceIndex`.
bool bindToInterface(int fd, int family, unsigned interfaceIndex);

// Marks the socket's packets for the packet filter (needs the right to administer
// the network; false otherwise).
bool markSocket(int fd, uint32_t mark);

}  // namespace vantry
