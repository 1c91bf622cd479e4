#pragma once

// The keys the forwarder shares its state by: the domain a query's name falls under, a socket
// address, and the mix that spreads keys over a table.

#include <sys/socket.h>

#include <cstdint>
#include <span>

namespace vantry {

// The domain of the query's first question name: its last two labels, letter case ignored
// (r123.slow.example and R9.Slow.Example share slow.example). Names under one domain are mostly
// served by the same servers, so the forwarder shares a domain's upstream timeouts and its
// in-flight queries by this key, whatever labels a client puts in front. One fixed key for a
// query without a readable name.
uint64_t queryZone(std::span<const uint8_t> query);

// An IPv4 or IPv6 address with its port (and scope).
uint64_t addressKey(const sockaddr_storage& address);

// A 64-bit mix (the finaliser of MurmurHash3): every input bit moves every output bit.
inline uint64_t mixedKey(uint64_t value) {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ULL;
    return value ^ (value >> 33);
}

}  // namespace vantry
