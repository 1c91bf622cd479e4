#include "daemon/lifecycle/signal_watcher.hpp"

#include <pthread.h>
#include <signal.h>

namespace vantry {

namespace {
sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}
}  // namespace

void SignalWatcher::blockTerminationSignals() {
    const sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
}

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal) {
    blockTerminationSignals();
    _thread = std::thread([onSignal = std::move(onSignal)] {
        const sigset_t set = terminationSignals();
        int received = 0;
        while (sigwait(&set, &received) != 0) {
        }
        onSignal(received);
    });
}

SignalWatcher::~SignalWatcher() {
    // The daemon ends the process from the handler; a watcher that is destroyed
    // first leaves its thread waiting for a signal that will end the process.
    if (_thread.joinable()) _thread.detach();
}

}  // namespace vantry
