#include "core/socks_request.hpp"

#include <algorithm>
#include <string_view>

#include "core/byte_reader.hpp"

namespace vantry::SOCKSRequest {
namespace {

constexpr uint8_t version4 = 4;
constexpr uint8_t version5 = 5;
constexpr size_t maxUserLength = 255;
constexpr uint8_t noAuthentication = 0;
constexpr uint8_t userPassword = 2;
constexpr uint8_t domainAddress = 3;

DestinationName fromHost(std::span<const uint8_t> host) {
    const auto normalized = DestinationName::normalizedHost(
        std::string_view(reinterpret_cast<const char*>(host.data()), host.size()));
    return normalized ? DestinationName::of(*normalized) : DestinationName::none();
}

// A text ending in a zero byte: its bytes, or nothing while the zero has not come
// (`complete` false) or the text is longer than allowed (`tooLong`).
struct Terminated {
    std::span<const uint8_t> text;
    bool complete = false;
    bool tooLong = false;
};
Terminated terminated(ByteReader& reader) {
    const auto rest = reader.rest();
    const auto end = std::find(rest.begin(), rest.end(), uint8_t(0));
    const size_t length = size_t(end - rest.begin());
    if (length > maxUserLength) return {{}, false, true};
    if (end == rest.end()) return {};
    const auto text = reader.bytes(length);
    reader.u8();
    return {text, true, false};
}

DestinationName readVersion4(ByteReader request) {
    request.u8();  // version
    const uint8_t command = request.u8();
    request.u16();  // port
    const uint32_t address = request.u32();
    if (!request.ok()) return DestinationName::needMoreBytes();
    if (command != 1 && command != 2) return DestinationName::none();
    const Terminated user = terminated(request);
    if (user.tooLong) return DestinationName::none();
    if (!user.complete) return DestinationName::needMoreBytes();
    // 4a: an address of 0.0.0.x (x not 0) says a host name follows.
    if ((address >> 8) != 0 || address == 0) return DestinationName::none();
    const Terminated host = terminated(request);
    if (host.tooLong) return DestinationName::none();
    if (!host.complete) return DestinationName::needMoreBytes();
    return fromHost(host.text);
}

DestinationName readVersion5(ByteReader stream) {
    stream.u8();  // version
    const auto methods = stream.prefixed(1);
    if (!stream.ok()) return DestinationName::needMoreBytes();
    if (methods.empty()) return DestinationName::none();
    const bool offersNone = std::find(methods.begin(), methods.end(), noAuthentication) != methods.end();
    const bool offersPassword = std::find(methods.begin(), methods.end(), userPassword) != methods.end();
    if (stream.atEnd()) return DestinationName::needMoreBytes();
    // The proxy's choice is not in the client's bytes, but what follows shows it: a
    // user name and password begin with their version 1, a request with 5.
    if (stream.rest()[0] == 1 && offersPassword) {
        stream.u8();
        stream.prefixed(1);  // user name
        stream.prefixed(1);  // password
        if (!stream.ok()) return DestinationName::needMoreBytes();
    } else if (stream.rest()[0] != version5 || !(offersNone || offersPassword)) {
        return DestinationName::none();
    }
    stream.u8();  // version
    stream.u8();  // command
    stream.u8();  // reserved
    const uint8_t addressType = stream.u8();
    if (!stream.ok()) return DestinationName::needMoreBytes();
    if (addressType != domainAddress) return DestinationName::none();
    const auto host = stream.prefixed(1);
    if (!stream.ok()) return DestinationName::needMoreBytes();
    return fromHost(host);
}

}  // namespace

bool mayBeRequest(std::span<const uint8_t> stream) {
    return stream.empty() || stream[0] == version4 || stream[0] == version5;
}

DestinationName read(std::span<const uint8_t> stream) {
    if (stream.empty()) return DestinationName::needMoreBytes();
    if (stream[0] == version4) return readVersion4(ByteReader(stream));
    if (stream[0] == version5) return readVersion5(ByteReader(stream));
    return DestinationName::none();
}

}  // namespace vantry::SOCKSRequest
