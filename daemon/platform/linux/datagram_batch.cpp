#include "daemon/platform/datagram_batch.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace vantry {

struct DatagramBatch::SystemHeaders {
    std::vector<iovec> parts;
    std::vector<mmsghdr> messages;
};

DatagramBatch::DatagramBatch(size_t capacity, size_t maxLength)
    : _maxLength(maxLength),
      _buffers(std::make_unique_for_overwrite<uint8_t[]>(capacity * maxLength)),
      _lengths(capacity),
      _senders(capacity),
      _senderLengths(capacity),
      _headers(std::make_unique<SystemHeaders>()) {
    _headers->parts.resize(capacity);
    _headers->messages.resize(capacity);
    for (size_t i = 0; i < capacity; ++i) _headers->parts[i] = {_buffers.get() + i * maxLength, maxLength};
}

// Defined where SystemHeaders is complete, as unique_ptr needs the full type to delete it.
DatagramBatch::~DatagramBatch() = default;

int DatagramBatch::receive(int fd) {
    std::vector<mmsghdr>& messages = _headers->messages;
    for (size_t i = 0; i < messages.size(); ++i) {
        msghdr& header = messages[i].msg_hdr;
        header = {};
        header.msg_name = &_senders[i];
        // recvmmsg overwrites this with the sender's real address length, so the full size is
        // offered again each time.
        header.msg_namelen = sizeof(sockaddr_storage);
        header.msg_iov = &_headers->parts[i];
        header.msg_iovlen = 1;
    }
    // On a blocking socket this waits for the first datagram only, then takes what is already
    // queued. A failure gives -1, which skips the loop below and reaches the caller with errno.
    const int received = ::recvmmsg(fd, messages.data(), unsigned(messages.size()), MSG_WAITFORONE, nullptr);
    for (int i = 0; i < received; ++i) {
        _lengths[size_t(i)] = messages[size_t(i)].msg_len;
        _senderLengths[size_t(i)] = messages[size_t(i)].msg_hdr.msg_namelen;
    }
    return received;
}

void sendDatagrams(int fd, std::span<const OutgoingDatagram> datagrams) {
    // Headers for a batch at a time live on the stack: sending allocates nothing.
    constexpr size_t chunk = 64;
    std::array<iovec, chunk> parts;
    std::array<mmsghdr, chunk> messages;
    // 130 datagrams go out as 64, 64 and 2.
    for (size_t first = 0; first < datagrams.size(); first += chunk) {
        const size_t count = std::min(chunk, datagrams.size() - first);
        for (size_t k = 0; k < count; ++k) {
            const OutgoingDatagram& datagram = datagrams[first + k];
            parts[k] = {const_cast<uint8_t*>(datagram.bytes.data()), datagram.bytes.size()};
            messages[k] = {};
            messages[k].msg_hdr.msg_name = const_cast<sockaddr_storage*>(datagram.to);
            messages[k].msg_hdr.msg_namelen = datagram.toLength;
            messages[k].msg_hdr.msg_iov = &parts[k];
            messages[k].msg_hdr.msg_iovlen = 1;
        }
        size_t sent = 0;
        while (sent < count) {
            const int done = ::sendmmsg(fd, messages.data() + sent, unsigned(count - sent), MSG_NOSIGNAL);
            if (done < 0 && errno == EINTR) continue;
            // After 4 of 10 are sent, the next call starts at the fifth; should that one fail, the
            // sixth is next.
            sent += done > 0 ? size_t(done) : 1;  // a datagram that cannot be sent is given up
        }
    }
}

}  // namespace vantry
