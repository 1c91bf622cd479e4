#include "daemon/dns/dns_tcp_framing.hpp"

#include <array>

namespace vantry::DNSTCPFraming {

namespace {

// The message length announced by a client's prefix: absent for 0 or above 4096,
// either of which ends the connection.
std::optional<size_t> queryLength(uint8_t high, uint8_t low) {
    const size_t length = (size_t(high) << 8) | low;
    if (length == 0 || length > maxQueryLength) return std::nullopt;
    return length;
}

}  // namespace

std::optional<std::vector<uint8_t>> framed(std::span<const uint8_t> message) {
    std::vector<uint8_t> out;
    if (!appendFramed(out, message)) return std::nullopt;
    return out;
}

bool appendFramed(std::vector<uint8_t>& out, std::span<const uint8_t> message) {
    if (message.size() > maxFramedLength) return false;
    out.reserve(out.size() + message.size() + 2);
    out.push_back(static_cast<uint8_t>(message.size() >> 8));
    out.push_back(static_cast<uint8_t>(message.size() & 0xFF));
    out.insert(out.end(), message.begin(), message.end());
    return true;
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

QueryFrame nextQuery(std::span<const uint8_t> input) {
    if (input.size() < 2) return {QueryFrame::State::incomplete, {}};
    const auto length = queryLength(input[0], input[1]);
    if (!length) return {QueryFrame::State::invalid, {}};
    if (input.size() < 2 + *length) return {QueryFrame::State::incomplete, {}};
    return {QueryFrame::State::complete, input.subspan(2, *length), 2 + *length};
}

}  // namespace vantry::DNSTCPFraming
