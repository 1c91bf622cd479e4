#pragma once

// Socket calls each system spells its own way: sockets and accepted connections that are not inherited
// across exec, tying a socket to one network interface, a socket that only takes packets sent to
// their own sender, several sockets sharing one address and port, the user at the other end of a
// connection made on this machine, and room for as many descriptors as a server needs. Failures are
// an invalid descriptor, false or an absent value, errno set.

#include <cstddef>
#include <cstdint>
#include <optional>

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

// Lets the IPv6 socket take only packets whose source address is their destination: what this
// machine sent to itself, as the packet filter's capture does when it turns a lookup back to the
// sender's own address. Every other packet is dropped before the socket sees it, so a socket
// bound to every address serves this machine alone. A TCP listener's connections keep the rule.
bool acceptOnlyFromOwnAddress(int fd);

// Lets sockets of this process bound to the same address and port afterwards share it, the system
// spreading the clients among them (set before binding).
bool sharePort(int fd);

// The user owning the socket at the other end of the connected TCP socket, where that end is on
// this machine and the system tells it; absent otherwise.
std::optional<uint32_t> localPeerOwner(int fd);

// Raises this process's limit of open descriptors towards `wanted`, as far as it may; returns the
// limit now in force.
size_t raiseDescriptorLimit(size_t wanted);

}  // namespace vantry
