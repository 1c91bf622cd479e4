#pragma once

// DNS over TCP puts a 2-byte big-endian length before every message. These are
// the framing rules of the forwarder's TCP side, kept apart from the sockets so
// that they can be exercised over any byte stream (a socket, or memory in tests
// and fuzzing).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantry::DNSTCPFraming {

// Largest query a client may send over TCP.
inline constexpr size_t maxQueryLength = 4096;
// Largest message a length prefix can announce.
inline constexpr size_t maxFramedLength = 65535;

// A stream of bytes in both directions.
class ByteStream {
  public:
    virtual ~ByteStream() = default;
    // Fills `buffer` completely; false on end of stream or an error (a timeout included).
    virtual bool readExact(std::span<uint8_t> buffer) = 0;
    // Sends all of `bytes`; false when a write fails or writes nothing.
    virtual bool writeAll(std::span<const uint8_t> bytes) = 0;
};

// The message with its 2-byte length prefix, ready for one write; absent when the
// message is longer than 65535 bytes.
std::optional<std::vector<uint8_t>> framed(std::span<const uint8_t> message);

// Appends the message with its 2-byte length prefix to `out`; false, and nothing
// appended, when the message is longer than 65535 bytes.
bool appendFramed(std::vector<uint8_t>& out, std::span<const uint8_t> message);

// Writes one framed message; false when it is too long or the write fails.
bool writeMessage(ByteStream& stream, std::span<const uint8_t> message);

// Reads one framed message of 1 to 65535 bytes (an upstream's reply); absent on
// any failure.
std::optional<std::vector<uint8_t>> readMessage(ByteStream& stream);

// The first framed query at the front of a client's input.
struct QueryFrame {
    enum class State {
        incomplete,  // more bytes are needed
        invalid,     // a prefix of 0 or above 4096, which ends the connection
        complete,    // `query` is the message, `consumed` its bytes with the prefix
    };
    State state;
    std::span<const uint8_t> query;
    size_t consumed = 0;
};
QueryFrame nextQuery(std::span<const uint8_t> input);

}  // namespace vantry::DNSTCPFraming
