#pragma once

// DNS over TCP puts a 2-byte big-endian length before every message. These are
// the framing rules of the forwarder's TCP side, kept apart from the sockets so
// that they can be exercised over any byte stream (a socket, or memory in tests
// and fuzzing).

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The message length announced by a client's prefix: absent for 0 or above 4096,
// either of which ends the connection.
std::optional<size_t> queryLength(uint8_t high, uint8_t low);

// The message with its 2-byte length prefix, ready for one write; absent when the
// message is longer than 65535 bytes.
std::optional<std::vector<uint8_t>> framed(std::span<const uint8_t> message);

// Writes one framed message; false when it is too long or the write fails.
bool writeMessage(ByteStream& stream, std::span<const uint8_t> message);

// Reads one framed message of 1 to 65535 bytes (an upstream's reply); absent on
// any failure.
std::optional<std::vector<uint8_t>> readMessage(ByteStream& stream);

// Why serving a connection ended.
enum class End {
    streamClosed,    // end of stream, a read error or timeout, or a short message
    invalidLength,   // a prefix of 0 or above 4096
    writeFailed,     // a reply could not be written
    queryLimit,      // `maxQueries` answered
    deadlinePassed,  // the connection's lifetime ran out
};

struct ServeResult {
    End end;
    size_t answered;
};

// Serves one client connection: reads framed queries one at a time and writes
// `respond`'s reply to each, until `maxQueries` were answered, `deadlinePassed`
// says so (checked before every query), or a rule above ends the connection.
// Nothing past the last answered query is read.
ServeResult serve(ByteStream& stream, size_t maxQueries, const std::function<bool()>& deadlinePassed,
                  const std::function<std::vector<uint8_t>(std::span<const uint8_t>)>& respond);

}  // namespace vantry::DNSTCPFraming
