#include "core/tls_client_hello.hpp"

#include <string>
#include <vector>

#include "core/byte_reader.hpp"

namespace vantry::TLSClientHello {
namespace {

constexpr uint8_t handshakeRecord = 22;
constexpr uint8_t clientHelloType = 1;
constexpr size_t recordHeaderLength = 5;
constexpr size_t handshakeHeaderLength = 4;
constexpr size_t maxRecordLength = 16384 + 2048;
constexpr uint16_t serverNameExtension = 0;
constexpr uint16_t encryptedClientHelloExtension = 0xfe0d;
constexpr uint8_t hostNameType = 0;
constexpr uint8_t outerHello = 0;

// The body of a complete ClientHello.
DestinationName fromBody(std::span<const uint8_t> body) {
    ByteReader hello(body);
    hello.u16();        // legacy_version
    hello.bytes(32);    // random
    hello.prefixed(1);  // legacy_session_id
    hello.prefixed(2);  // cipher_suites
    hello.prefixed(1);  // legacy_compression_methods
    if (!hello.ok()) return DestinationName::none();
    if (hello.atEnd()) return DestinationName::none();  // no extensions at all
    ByteReader extensions(hello.prefixed(2));
    if (!hello.ok()) return DestinationName::none();
    std::string name;
    bool named = false;
    bool hidden = false;
    while (!extensions.atEnd()) {
        const uint16_t type = extensions.u16();
        ByteReader data(extensions.prefixed(2));
        if (!extensions.ok()) return DestinationName::none();
        if (type == serverNameExtension && !named) {
            ByteReader list(data.prefixed(2));
            while (data.ok() && list.ok() && !list.atEnd()) {
                const uint8_t nameType = list.u8();
                const auto host = list.prefixed(2);
                if (!list.ok() || nameType != hostNameType) continue;
                const auto normalized = DestinationName::normalizedHost(
                    std::string_view(reinterpret_cast<const char*>(host.data()), host.size()));
                if (normalized) {
                    name = *normalized;
                    named = true;
                }
                break;
            }
        } else if (type == encryptedClientHelloExtension) {
            // An outer hello hides the real one; an inner one never travels in clear.
            hidden = hidden || (data.u8() == outerHello && data.ok());
        }
    }
    if (hidden) return DestinationName::hidden(name);
    return named ? DestinationName::of(name) : DestinationName::none();
}

}  // namespace

bool mayBeRecords(std::span<const uint8_t> stream) {
    if (stream.empty()) return true;
    if (stream[0] != handshakeRecord) return false;
    if (stream.size() >= 2 && stream[1] != 3) return false;
    if (stream.size() >= 3 && stream[2] > 4) return false;
    return stream.size() < 6 || stream[5] == clientHelloType;
}

DestinationName fromHandshake(std::span<const uint8_t> handshake) {
    ByteReader reader(handshake);
    const uint8_t type = reader.u8();
    const uint32_t length = reader.u24();
    if (!reader.ok()) return DestinationName::needMoreBytes();
    if (type != clientHelloType || length > maxHelloLength) return DestinationName::none();
    const auto body = reader.bytes(length);
    if (!reader.ok()) return DestinationName::needMoreBytes();
    return fromBody(body);
}

DestinationName fromRecords(std::span<const uint8_t> stream) {
    if (!mayBeRecords(stream)) return DestinationName::none();
    // The hello's bytes are gathered from the records' fragments until its header
    // says it is complete; it never grows past the largest hello read.
    std::vector<uint8_t> handshake;
    ByteReader records(stream);
    while (true) {
        if (records.remaining() < recordHeaderLength) return DestinationName::needMoreBytes();
        const uint8_t type = records.u8();
        const uint16_t version = records.u16();
        const uint16_t length = records.u16();
        if (type != handshakeRecord || (version >> 8) != 3 || length == 0 || length > maxRecordLength) {
            return DestinationName::none();
        }
        const size_t available = std::min<size_t>(length, records.remaining());
        const auto fragment = records.bytes(available);
        if (handshake.size() + fragment.size() > handshakeHeaderLength + maxHelloLength) {
            return DestinationName::none();
        }
        handshake.insert(handshake.end(), fragment.begin(), fragment.end());
        const DestinationName read = fromHandshake(handshake);
        if (read.kind != DestinationName::Kind::needMoreBytes) return read;
        if (available < length) return DestinationName::needMoreBytes();
    }
}

}  // namespace vantry::TLSClientHello
