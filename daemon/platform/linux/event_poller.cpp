#include "daemon/platform/event_poller.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace vantry {

bool EventPoller::open() {
    close();
    _fd = ::epoll_create1(EPOLL_CLOEXEC);
    _wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (_fd < 0 || _wakeFd < 0 || !watch(_wakeFd)) {
        // Closing may overwrite errno, which tells the caller why opening failed.
        const int error = errno;
        close();
        errno = error;
        return false;
    }
    return true;
}

void EventPoller::close() {
    if (_fd >= 0) ::close(_fd);
    if (_wakeFd >= 0) ::close(_wakeFd);
    _fd = _wakeFd = -1;
}

namespace {

uint32_t epollEvents(EventPoller::Interest interest) {
    switch (interest) {
        case EventPoller::Interest::input:
            return EPOLLIN;
        case EventPoller::Interest::output:
            return EPOLLOUT;
        case EventPoller::Interest::nothing:
            break;
    }
    // With no events asked for, epoll still reports errors and hang-ups.
    return 0;
}

}  // namespace

bool EventPoller::watch(int fd, Interest interest) {
    epoll_event event{};
    event.events = epollEvents(interest);
    event.data.fd = fd;
    return ::epoll_ctl(_fd, EPOLL_CTL_ADD, fd, &event) == 0;
}

bool EventPoller::change(int fd, Interest interest) {
    epoll_event event{};
    event.events = epollEvents(interest);
    event.data.fd = fd;
    return ::epoll_ctl(_fd, EPOLL_CTL_MOD, fd, &event) == 0;
}

size_t EventPoller::wait(std::span<int> ready, int timeoutMilliseconds) {
    std::array<epoll_event, 64> events;
    // Descriptors beyond this limit stay ready for the next call, as the events are
    // level-triggered.
    const int limit = int(std::min(ready.size(), events.size()));
    const int count = ::epoll_wait(_fd, events.data(), limit, timeoutMilliseconds);
    size_t reported = 0;
    for (int i = 0; i < count; ++i) {
        const int fd = events[size_t(i)].data.fd;
        if (fd == _wakeFd) {
            // One read resets the counter, however many wakes added to it; left unread, it would
            // end each later wait at once.
            uint64_t drained;
            // Nothing to read means another waiter drained it: the wake is seen all the same.
            (void)!::read(_wakeFd, &drained, sizeof drained);
            continue;
        }
        ready[reported++] = fd;
    }
    // Zero can mean a timeout, a wake or a failed call.
    return reported;
}

void EventPoller::wake() {
    const uint64_t one = 1;
    // A counter too full to take one more is a wake already waiting.
    (void)!::write(_wakeFd, &one, sizeof one);
}

}  // namespace vantry
