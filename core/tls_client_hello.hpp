#pragma once

// Reads the server name a TLS client asks for from its ClientHello: the host_name
// of the server_name extension, or, when the hello carries an
// encrypted_client_hello extension, that the real name is hidden. Over TCP the
// hello comes in handshake records and may span several of them (and several
// segments); in QUIC it is the start of the CRYPTO stream, without records. Only
// the first `maxHelloLength` bytes of a hello are ever looked at: a longer one
// names nothing. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/destination_name.hpp"

namespace vantry::TLSClientHello {

// Real hellos, post-quantum key shares included, stay well under this.
inline constexpr size_t maxHelloLength = 16384;

// Whether a TCP stream that begins with these bytes may be TLS: a handshake record
// of TLS 1.0 to 1.3 (looked at as far as there are bytes).
bool mayBeRecords(std::span<const uint8_t> stream);

// The name from a TCP stream's first bytes (records, in order, from the start).
// `needMoreBytes` while the hello is not complete; `none` when the stream is not a
// ClientHello, the hello is malformed or longer than `maxHelloLength`, or it names
// no host.
DestinationName fromRecords(std::span<const uint8_t> stream);

// The same from a handshake message stream (QUIC's CRYPTO data from offset 0).
DestinationName fromHandshake(std::span<const uint8_t> handshake);

}  // namespace vantry::TLSClientHello
