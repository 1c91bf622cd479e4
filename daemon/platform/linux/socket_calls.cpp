/*
 * Wraps single Linux socket calls; the two that create descriptors set close-on-exec in the
 * creating call itself, so that another thread's fork and exec cannot inherit one in between.
 */
#include "daemon/platform/socket_calls.hpp"

#include <sys/socket.h>

namespace vantry {

UniqueFd openSocket(int family, int type, bool nonBlocking) {
    return UniqueFd(::socket(family, type | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0));
}

UniqueFd acceptConnection(int listener) {
    return UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
}

bool bindToInterface(int fd, int /*family*/, unsigned interfaceIndex) {
    const int value = static_cast<int>(interfaceIndex);
    // One option serves both address families, so the family goes unused here; index 0 would
    // remove an existing binding.
    return ::setsockopt(fd, SOL_SOCKET, SO_BINDTOIFINDEX, &value, sizeof value) == 0;
}

bool markSocket(int fd, uint32_t mark) {
    return ::setsockopt(fd, SOL_SOCKET, SO_MARK, &mark, sizeof mark) == 0;
}

}  // namespace vantry
