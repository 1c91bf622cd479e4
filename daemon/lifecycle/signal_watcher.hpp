#pragma once

#include <functional>
#include <thread>

namespace vantry {

// Receives SIGTERM and SIGINT on a thread of its own. The signals are blocked in
// the calling thread (and so in every thread started after it) and collected
// with sigwait, so they never end the process by themselves.
class SignalWatcher {
  public:
    // Blocks the two signals in the calling thread and ignores SIGPIPE and SIGHUP for
    // the process; call before starting other threads. A log pipe whose reader went
    // away then fails a write instead of ending the daemon, and a hang-up (there is no
    // terminal, and the configuration is reread by itself) changes nothing.
    static void blockTerminationSignals();

    // Starts the watching thread; `onSignal` runs on it for the first signal received.
    explicit SignalWatcher(std::function<void(int)> onSignal);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

  private:
    std::thread _thread;
};

}  // namespace vantry
