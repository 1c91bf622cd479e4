#include "daemon/platform/datagram_batch.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace vantry {

struct DatagramBatch::SystemHeaders {
    std::vector<iovec> parts;
    std::vector<mmsghdr> messages;
};

DatagramBatch::DatagramBatch(size_t capacity, size_t maxLength)
    : _maxLength(maxLength),
      _buffers(capacity * maxLength),
      _lengths(capacity),
      _senders(capacity),
      _senderLengths(capacity),
      _headers(std::make_unique<SystemHeaders>()) {
    _headers->parts.resize(capacity);
    _headers->messages.resize(capacity);
    for (size_t i = 0; i < capacity; ++i) _headers->parts[i] = {_buffers.data() + i * maxLength, maxLength};
}

DatagramBatch::~DatagramBatch() = default;

int DatagramBatch::receive(int fd) {
    std::vector<mmsghdr>& messages = _headers->messages;
    for (size_t i = 0; i < messages.size(); ++i) {
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &_senders[i];
        messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
        messages[i].msg_hdr.msg_iov = &_headers->parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    const int received = ::recvmmsg(fd, messages.data(), unsigned(messages.size()), MSG_WAITFORONE, nullptr);
    for (int i = 0; i < received; ++i) {
        _lengths[size_t(i)] = messages[size_t(i)].msg_len;
        _senderLengths[size_t(i)] = messages[size_t(i)].msg_hdr.msg_namelen;
    }
    return received;
}

void sendDatagrams(int fd, std::span<const OutgoingDatagram> datagrams) {
    std::vector<iovec> parts(datagrams.size());
    std::vector<mmsghdr> messages(datagrams.size());
    for (size_t k = 0; k < datagrams.size(); ++k) {
        const OutgoingDatagram& datagram = datagrams[k];
        parts[k] = {const_cast<uint8_t*>(datagram.bytes.data()), datagram.bytes.size()};
        messages[k].msg_hdr.msg_name = const_cast<sockaddr_storage*>(datagram.to);
        messages[k].msg_hdr.msg_namelen = datagram.toLength;
        messages[k].msg_hdr.msg_iov = &parts[k];
        messages[k].msg_hdr.msg_iovlen = 1;
    }
    size_t sent = 0;
    while (sent < messages.size()) {
        const int count =
            ::sendmmsg(fd, messages.data() + sent, unsigned(messages.size() - sent), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        sent += count > 0 ? size_t(count) : 1;  // a datagram that cannot be sent is given up
    }
}

}  // namespace vantry
