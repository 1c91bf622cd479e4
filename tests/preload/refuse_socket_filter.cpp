// Preloaded into vantryd by an end-to-end test of a forwarder that cannot filter its sockets:
// every socket filter asked for is refused, as a kernel without them would, so the forwarder
// has no port for the lookups the capture sends back to their senders' own addresses.

#include <dlfcn.h>
#include <sys/socket.h>

#include <cerrno>

extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
    if (level == SOL_SOCKET && name == SO_ATTACH_FILTER) {
        errno = ENOPROTOOPT;
        return -1;
    }
    using Call = int (*)(int, int, int, const void*, socklen_t);
    static const Call real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "setsockopt"));
    return real(fd, level, name, value, length);
}
