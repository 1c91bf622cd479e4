/*
 * Turns the partial transfers of a stream socket into whole ones by looping until the buffer is
 * done, and sets the time limits that end a stalled call.
 */
#include "daemon/dns/socket_stream.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

namespace vantry {

bool SocketStream::readExact(std::span<uint8_t> buffer) {
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t count = ::recv(_fd, buffer.data() + done, buffer.size() - done, 0);
        if (count < 0 && errno == EINTR) continue;
        // Zero is the end of the stream; an expired timeout arrives as an error. Bytes already
        // read stay in `buffer`.
        if (count <= 0) return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

bool SocketStream::writeAll(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::send(_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

// The limit holds for each call, not for a whole message: 2.5 becomes 2 s and 500000 µs, and 0
// means no limit.
void setSocketTimeouts(int fd, double seconds) {
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(seconds);
    timeout.tv_usec = static_cast<suseconds_t>((seconds - double(timeout.tv_sec)) * 1e6);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

}  // namespace vantry
