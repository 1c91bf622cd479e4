#include "daemon/platform/directory_watch.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

namespace vantry {

namespace {

// Every way an entry's name or content can change. Attribute changes are left
// out: they come with every write, and a file's mode does not change what it says.
constexpr uint32_t entryEvents =
    IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
constexpr uint32_t endEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;

}  // namespace

DirectoryWatch::DirectoryWatch(DirectoryWatch&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}

DirectoryWatch& DirectoryWatch::operator=(DirectoryWatch&& other) noexcept {
    if (this != &other) {
        close();
        _fd = std::exchange(other._fd, -1);
    }
    return *this;
}

bool DirectoryWatch::watch(const std::filesystem::path& directory) {
    close();
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    if (::inotify_add_watch(fd, directory.c_str(),
                            entryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW) < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    _fd = fd;
    return true;
}

void DirectoryWatch::close() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
}

bool DirectoryWatch::waitReady(Seconds timeout) const {
    // Rounded up to whole milliseconds, so that a wait never ends before its time.
    const double milliseconds = std::ceil(timeout.count() * 1000);
    const int limit = milliseconds <= 0 ? 0 : static_cast<int>(std::min(milliseconds, 86'400'000.0));
    pollfd watched{.fd = _fd, .events = POLLIN, .revents = 0};
    // A negative descriptor is ignored by poll, which then only waits.
    const int ready = ::poll(&watched, 1, limit);
    return ready > 0 && _fd >= 0;
}

DirectoryWatch::Changes DirectoryWatch::take() {
    Changes result;
    if (_fd < 0) return result;
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Drained (EAGAIN); any other error leaves the watch telling nothing.
            if (got < 0 && errno != EAGAIN) result.lost = true;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & endEvents) {
                result.lost = true;
                continue;
            }
            if (event.len == 0) continue;
            Kind kind = Kind::written;
            if (event.mask & IN_MOVED_TO) {
                kind = Kind::arrived;
            } else if (event.mask & (IN_MOVED_FROM | IN_DELETE)) {
                kind = Kind::removed;
            }
            result.changes.push_back({std::string(name, ::strnlen(name, event.len)), kind});
        }
    }
    if (result.lost) close();
    return result;
}

}  // namespace vantry
