#pragma once

// A stand-in for the daemon's side of the command files, on a thread of its own. It
// serves the inbox in turns, as the daemon does: the command files waiting at the
// start of a turn are read and removed one after the other, then the turn's answers
// are written to the outbox in the reverse order, so that they come in another
// order than the commands went in. What it answers is the test's to say.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "core/vantry_paths.hpp"

namespace vantry::testing {

// How the stand-in below serves its inbox.
struct InboxTurns {
    // No turn starts before this many command files wait in the inbox.
    size_t firstAt = 1;
    // Command files taken in one turn at the most; the rest wait for the next.
    size_t most = std::numeric_limits<size_t>::max();
    // How long each command takes to carry out, after it is taken.
    std::chrono::milliseconds handling{0};
};

class FakeCommandDaemon {
  public:
    // The answer to the `number`-th command taken (from 0), or none: the command is
    // taken and never answered. Called on the stand-in's thread, never at once with
    // another of its calls.
    using Answer = std::function<std::optional<CommandResponse>(const CommandEnvelope&, size_t number)>;

    // Creates the inbox and the outbox and starts serving.
    FakeCommandDaemon(const VantryPaths& paths, Answer answer, InboxTurns turns = {});
    ~FakeCommandDaemon();
    FakeCommandDaemon(const FakeCommandDaemon&) = delete;
    FakeCommandDaemon& operator=(const FakeCommandDaemon&) = delete;

    // The commands taken so far, in the order taken.
    std::vector<CommandEnvelope> received() const;
    // The most commands seen in flight at once: waiting in the inbox at the start of
    // a turn, or taken and never answered.
    size_t mostInFlight() const;
    // Takes no further command (false) or takes them again (true).
    void taking(bool on);

  private:
    void serve();

    VantryPaths _paths;
    Answer _answer;
    InboxTurns _turns;
    mutable std::mutex _lock;  // over the fields below
    std::condition_variable _changed;
    std::vector<CommandEnvelope> _received;
    size_t _unanswered = 0;
    size_t _mostInFlight = 0;
    bool _taking = true;
    bool _stop = false;
    std::thread _thread;
};

}  // namespace vantry::testing
