#pragma once

// Readiness of many sockets at once, with a wake-up that any thread may send.
// Opening and watching report failure as false with errno set; waiting reports none.

#include <cstddef>
#include <span>

namespace vantry {

// Watches descriptors for input, level-triggered: a descriptor with unread input
// is reported again by every wait. A descriptor leaves the set when it is closed.
class EventPoller {
  public:
    EventPoller() = default;
    ~EventPoller() { close(); }
    EventPoller(const EventPoller&) = delete;
    EventPoller& operator=(const EventPoller&) = delete;

    // Opens the poller; false with errno set when the system refuses.
    bool open();
    // Closes the poller (watched descriptors stay open: they belong to the caller).
    void close();

    // Starts watching `fd` for input; false with errno set.
    bool watch(int fd);

    // Waits up to `timeoutMilliseconds` (negative: without limit) for input or a
    // wake-up and puts the descriptors that have input into `ready`. Returns how
    // many; 0 on a timeout, a wake-up or an interrupted wait.
    size_t wait(std::span<int> ready, int timeoutMilliseconds);

    // Makes the wait in progress, or else the next one, return.
    void wake();

  private:
    int _fd = -1;      // the poller
    int _wakeFd = -1;  // the wake-up channel, on systems whose poller needs one
};

}  // namespace vantry
