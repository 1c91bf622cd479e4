#pragma once

// Readiness of many sockets at once, with a wake-up that any thread may send.
// Opening and watching report failure as false with errno set; waiting reports none.

#include <cstddef>
#include <span>

namespace vantry {

// Watches descriptors for input or for room to write, level-triggered: a
// descriptor that is still ready is reported again by every wait; an error or a
// hang-up is reported whatever is watched for. A descriptor leaves the set when
// it is closed.
class EventPoller {
  public:
    enum class Interest { nothing, input, output };

    EventPoller() = default;
    ~EventPoller() { close(); }
    EventPoller(const EventPoller&) = delete;
    EventPoller& operator=(const EventPoller&) = delete;

    // Opens the poller; false with errno set when the system refuses.
    bool open();
    // Closes the poller (watched descriptors stay open: they belong to the caller).
    void close();

    // Starts watching `fd`; false with errno set.
    bool watch(int fd, Interest interest = Interest::input);
    // Changes what a watched `fd` is watched for; false with errno set.
    bool change(int fd, Interest interest);

    // Waits up to `timeoutMilliseconds` (negative: without limit) for readiness or
    // a wake-up and puts the descriptors that are ready into `ready`. Returns how
    // many; 0 on a timeout, a wake-up or an interrupted wait.
    size_t wait(std::span<int> ready, int timeoutMilliseconds);

    // Makes the wait in progress, or else the next one, return.
    void wake();

  private:
    int _fd = -1;      // the poller
    int _wakeFd = -1;  // the wake-up channel, on systems whose poller needs one
};

}  // namespace vantry
