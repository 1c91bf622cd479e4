#pragma once

// Reads the server name from a QUIC client's first datagrams (versions 1 and 2):
// the Initial packets' keys come from the connection ID the client chose (so anyone
// can derive them), header protection is removed, the payload opened, and the
// CRYPTO frames put together, in whatever order and split the client sent them
// across frames and packets, into the ClientHello. Only the first
// `maxCryptoLength` bytes of the CRYPTO stream are kept. Pure but for the cipher
// handed in; any thread, one cipher per thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/destination_name.hpp"
#include "core/quic_cipher.hpp"
#include "core/tls_client_hello.hpp"

namespace vantry::QUICInitial {

inline constexpr uint32_t version1 = 0x00000001;
inline constexpr uint32_t version2 = 0x6b3343cf;
inline constexpr size_t maxCryptoLength = TLSClientHello::maxHelloLength + 4;

// A client's Initial keys: payload key, IV and header-protection key.
struct Keys {
    QUICCipher::Key key{};
    QUICCipher::Nonce iv{};
    QUICCipher::Key headerProtection{};
};
// Absent for a version other than 1 and 2.
std::optional<Keys> clientKeys(uint32_t version, std::span<const uint8_t> destinationConnectionID);

// Whether the datagram begins with a long-header Initial packet of version 1 or 2.
bool mayBeInitial(std::span<const uint8_t> datagram);

// The name from a flow's first datagrams, in the order they were sent.
// `needMoreBytes` while the hello is not complete; `none` when the first datagram
// holds no Initial of a known version, nothing opens, or the hello names no host.
DestinationName read(std::span<const std::span<const uint8_t>> datagrams, QUICCipher& cipher);

}  // namespace vantry::QUICInitial
