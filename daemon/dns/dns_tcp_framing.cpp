#include "daemon/dns/dns_tcp_framing.hpp"

#include <array>

namespace vantry::DNSTCPFraming {

std::optional<size_t> queryLength(uint8_t high, uint8_t low) {
    const size_t length = (size_t(high) << 8) | low;
    if (length == 0 || length > maxQueryLength) return std::nullopt;
    return length;
}

std::optional<std::vector<uint8_t>> framed(std::span<const uint8_t> message) {
    if (message.size() > maxFramedLength) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(message.size() + 2);
    out.push_back(static_cast<uint8_t>(message.size() >> 8));
    out.push_back(static_cast<uint8_t>(message.size() & 0xFF));
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

bool writeMessage(ByteStream& stream, std::span<const uint8_t> message) {
    // Prefix and message go out in one write, so that the peer never waits for a
    // second segment held back by the sender.
    const auto frame = framed(message);
    return frame && stream.writeAll(*frame);
}

std::optional<std::vector<uint8_t>> readMessage(ByteStream& stream) {
    std::array<uint8_t, 2> prefix{};
    if (!stream.readExact(prefix)) return std::nullopt;
    const size_t length = (size_t(prefix[0]) << 8) | prefix[1];
    if (length == 0) return std::nullopt;
    std::vector<uint8_t> message(length);
    if (!stream.readExact(message)) return std::nullopt;
    return message;
}

ServeResult serve(ByteStream& stream, size_t maxQueries, const std::function<bool()>& deadlinePassed,
                  const std::function<std::vector<uint8_t>(std::span<const uint8_t>)>& respond) {
    std::array<uint8_t, maxQueryLength> query{};
    size_t answered = 0;
    while (true) {
        if (answered >= maxQueries) return {End::queryLimit, answered};
        if (deadlinePassed()) return {End::deadlinePassed, answered};

        std::array<uint8_t, 2> prefix{};
        if (!stream.readExact(prefix)) return {End::streamClosed, answered};
        const auto length = queryLength(prefix[0], prefix[1]);
        if (!length) return {End::invalidLength, answered};
        const std::span<uint8_t> message(query.data(), *length);
        if (!stream.readExact(message)) return {End::streamClosed, answered};

        const std::vector<uint8_t> reply = respond(message);
        if (!writeMessage(stream, reply)) return {End::writeFailed, answered};
        ++answered;
    }
}

}  // namespace vantry::DNSTCPFraming
