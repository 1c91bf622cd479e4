#pragma once

// Datagrams received and sent several at a time on one socket, one system call each way where the system
// allows. Receiving reports failure as a negative count with errno set; a datagram that cannot be sent is
// given up.

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vantry {

// Room for up to `capacity` datagrams of up to `maxLength` bytes each, and the
// last batch received into it.
class DatagramBatch {
  public:
    DatagramBatch(size_t capacity, size_t maxLength);
    ~DatagramBatch();
    DatagramBatch(const DatagramBatch&) = delete;
    DatagramBatch& operator=(const DatagramBatch&) = delete;

    // Waits for one datagram on `fd`, then takes those already waiting behind it,
    // up to the capacity. Returns how many, or -1 with errno set.
    int receive(int fd);

    // The datagram at `index` of the last batch (bytes beyond `maxLength` are cut off).
    std::span<const uint8_t> bytes(size_t index) const {
        return {_buffers.get() + index * _maxLength, _lengths[index]};
    }
    const sockaddr_storage& sender(size_t index) const { return _senders[index]; }
    socklen_t senderLength(size_t index) const { return _senderLengths[index]; }

  private:
    struct SystemHeaders;  // the system's message headers over the buffers below

    const size_t _maxLength;
    // Left uninitialised: zeroing would touch every slot at once. The buffer is large
    // enough to be a mapping of its own, whose pages are first touched by the datagrams
    // received into them, so the slots a quiet socket never fills take no memory.
    std::unique_ptr<uint8_t[]> _buffers;
    std::vector<size_t> _lengths;
    std::vector<sockaddr_storage> _senders;
    std::vector<socklen_t> _senderLengths;
    std::unique_ptr<SystemHeaders> _headers;
};

// One datagram to send, and where to.
struct OutgoingDatagram {
    std::span<const uint8_t> bytes;
    const sockaddr_storage* to;
    socklen_t toLength;
};

// Sends every datagram through `fd`, as few calls as the system allows; one that
// cannot be sent is given up and the rest still go.
void sendDatagrams(int fd, std::span<const OutgoingDatagram> datagrams);

}  // namespace vantry
