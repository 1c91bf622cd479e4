#include "daemon/lifecycle/signal_watcher.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantry {
namespace {

// Runs `body` in a child that has taken over the daemon's signals; its exit status,
// or 128 + the signal that ended it.
int inPreparedChild(void (*body)()) {
    const pid_t child = ::fork();
    if (child == 0) {
        SignalWatcher::blockTerminationSignals();
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// A log pipe whose reader went away, and a hang-up, must never end the daemon.
TEST(SignalWatcherTest, ABrokenLogPipeAndAHangUpDoNotEndTheProcess) {
    EXPECT_EQ(inPreparedChild([] {
                  int ends[2];
                  if (::pipe(ends) != 0) ::_exit(2);
                  ::close(ends[0]);
                  if (::write(ends[1], "line\n", 5) >= 0) ::_exit(3);  // EPIPE, not a signal
              }),
              0);
    EXPECT_EQ(inPreparedChild([] { ::raise(SIGHUP); }), 0);
    // Termination signals wait for the watcher: blocked, they stay pending.
    EXPECT_EQ(inPreparedChild([] { ::raise(SIGTERM); }), 0);
}

}  // namespace
}  // namespace vantry
